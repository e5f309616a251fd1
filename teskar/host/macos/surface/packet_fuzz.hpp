#pragma once

// Fuzzing entry points of the two packet decoders. Each decodes one input and
// checks what must hold of any result; a fuzzer driver aborts when one
// answers false. The seed corpus in fuzz_corpus/ is replayed through them by
// the tests.
#include <cstdint>
#include <span>

namespace teskar {

// A decoded binary packet is a record with "loadAction" and an exact
// "generation", and its canonical text (when every number is finite) decodes
// as a JSON packet to the same model.
bool fuzzBinaryPacket(std::span<const std::uint8_t> input);

// A decoded JSON packet is a record whose canonical text (when every number
// is finite) decodes to the same canonical text again.
bool fuzzJsonPacket(std::span<const std::uint8_t> input);

}  // namespace teskar
