# Writes a C++ source holding the bytes of INPUT as the program's embedded
# icon artwork. Run at build time: cmake -DINPUT=... -DOUTPUT=... -P this file.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the application's icon artwork at build time.\n"
  "#include \"app/dock_icon.hpp\"\n\n"
  "namespace teskar::orvalis {\nnamespace {\n"
  "alignas(8) const std::uint8_t kArtwork[] = {\n${bytes}\n};\n}  // namespace\n\n"
  "std::span<const std::uint8_t> embeddedIconArtwork() { return kArtwork; }\n\n"
  "}  // namespace teskar::orvalis\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
