/*
 * Answers text-width questions through plain callbacks whose context is the fake itself. The
 * callbacks read the switches on each call, so a test can change them later, but `absent` takes
 * effect only when provider() is called.
 */
#include "tests/support/fake_text_measure.hpp"

#include <limits>

namespace teskar {
namespace {

constexpr float kCharacterWidth = 10;

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

float fakeMeasureText(void* context, std::uint64_t, std::string_view text, float) {
  auto& fake = *static_cast<FakeTextMeasure*>(context);
  ++fake.measure_calls;
  if (fake.width == FakeTextMeasure::Width::negative) return -1;
  if (fake.width == FakeTextMeasure::Width::nan) return std::numeric_limits<float>::quiet_NaN();
  float width = 0;
  // Only lead bytes add width: "aé" is three bytes and measures 20.
  for (char byte : text) width += isContinuation(byte) ? 0 : kCharacterWidth;
  return width;
}

bool fakeMeasureTextAdvances(void* context, std::uint64_t, std::string_view text, std::span<float> advances, float) {
  auto& fake = *static_cast<FakeTextMeasure*>(context);
  ++fake.advance_calls;
  // A refused call still counts, and leaves `advances` untouched.
  if (fake.advances == FakeTextMeasure::Advances::refuse || text.size() > advances.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) advances[i] = isContinuation(text[i]) ? 0 : kCharacterWidth;
  // The middle byte gets the bad value: index 2 of 5.
  if (fake.advances == FakeTextMeasure::Advances::one_negative && !text.empty()) advances[text.size() / 2] = -1;
  return true;
}

}  // namespace

TextMeasureProvider FakeTextMeasure::provider() {
  return TextMeasureProvider{
      .context = this,
      .measureText = &fakeMeasureText,
      .measureTextAdvances = advances == Advances::absent ? nullptr : &fakeMeasureTextAdvances,
      .bound = 1,
  };
}

}  // namespace teskar
