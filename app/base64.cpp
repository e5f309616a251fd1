/*
 * Converts between bytes and base64 text in buffers the caller supplies. Decoding turns each
 * character into a 6-bit value or a negative marker, then rebuilds one to three bytes from every
 * group of four. Encoding packs three bytes into a 24-bit number and cuts it into four alphabet
 * indexes, with a separate step for a short tail. The encoder checks the whole size before it
 * writes, while the decoder checks group by group, so a failed decode can leave earlier groups in
 * the buffer.
 */
#include "app/base64.hpp"

namespace teskar::orvalis {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotBase64 = -1;
constexpr int kPad = -2;

// Alphabet characters give 0 to 63 and both markers are negative, so one sign test rejects padding
// and foreign characters together.
int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPad;
  return kNotBase64;
}

}  // namespace

Result<std::size_t> decodeBase64(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() % 4 != 0) return fail(Error::InvalidBase64);
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const int a = valueOf(text[i]);
    const int b = valueOf(text[i + 1]);
    const int c = valueOf(text[i + 2]);
    const int d = valueOf(text[i + 3]);
    // The first byte needs bits from both `a` and `b`, so padding is refused there, but not in the
    // last two places.
    if (a < 0 || b < 0 || c == kNotBase64 || d == kNotBase64) return fail(Error::InvalidBase64);
    const bool third = c != kPad;
    const bool fourth = d != kPad;
    const int cv = third ? c : 0;
    const int dv = fourth ? d : 0;
    const std::size_t count = 1 + (third ? 1 : 0) + (fourth ? 1 : 0);
    // `length` never passes `out.size()`, so the unsigned subtraction cannot wrap.
    if (count > out.size() - length) return fail(Error::DecodedDataTooLong);
    out[length++] = static_cast<std::uint8_t>(a * 4 + b / 16);
    // For "QUI=" the values are 16, 20 and 8: the first byte is 16 * 4 + 20 / 16 = 65, and this
    // one is 4 * 16 + 8 / 4 = 66.
    if (third) out[length++] = static_cast<std::uint8_t>((b % 16) * 16 + cv / 4);
    if (fourth) out[length++] = static_cast<std::uint8_t>((cv % 4) * 64 + dv);
  }
  return length;
}

Result<std::size_t> encodeBase64(std::span<const std::uint8_t> bytes, std::span<char> out) {
  const std::size_t needed = base64EncodedSize(bytes.size());
  if (needed > out.size()) return fail(Error::Base64OutputTooSmall);
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes remain, and the absent low bits stay zero. The single byte 0x41 gives indexes
  // 16 and 16, hence "QQ==".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return o;
}

}  // namespace teskar::orvalis
