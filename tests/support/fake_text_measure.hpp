#pragma once

// A text-measure provider with fixed answers for tests: 10 points per UTF-8
// character whatever the font and size, advances of 10 on lead bytes and 0 on
// continuation bytes. Switches make it answer -1 or NaN, refuse advances or
// put one negative value into them; every call is counted.
#include <cstdint>

#include "teskar/text/model/text_measure_provider.hpp"

namespace teskar {

struct FakeTextMeasure {
  enum class Width : std::uint8_t { fixed, negative, nan };
  enum class Advances : std::uint8_t { fixed, refuse, one_negative, absent };

  Width width = Width::fixed;
  Advances advances = Advances::fixed;
  std::uint64_t measure_calls = 0;
  std::uint64_t advance_calls = 0;

  // A provider bound to this fake; it must outlive the provider's use.
  TextMeasureProvider provider();
};

}  // namespace teskar
