#pragma once

// Walks over what is placed below a view: the views and child web views
// whose parent chain leads to a label. The walk is iterative and visits each
// record once, so a corrupted parent chain (a cycle) cannot make it run away.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/runtime/runtime_view.hpp"

namespace teskar {

struct Runtime;

// One step of the walk: entering a record (before its own children) or
// leaving it (after them).
struct ViewTreeVisit {
  bool web_view = false;
  bool leave = false;
  std::uint32_t depth = 0;  // the root's depth plus the levels below it
  FixedString<kViewLabelBytes> label;
};

enum class ViewTreeRoots : std::uint8_t { all, views, web_views };

// Enough room for entering and leaving every record of both tables.
inline constexpr std::size_t kViewTreeVisitCapacity = 2 * (kViewCapacity + kWebViewCapacity);
// Expansion depth used by walks that must reach every descendant.
inline constexpr std::uint32_t kViewTreeUnlimitedDepth = 0xFFFFFFFFu;

// Depth-first from `root` at `root_depth`: at each record its child views
// first, then its child web views, each in table order (open or not). The
// children of a record are visited only while its depth is at most
// `expand_depth`. `roots` limits the root's own children to views or web
// views. Writes the visits into `out` and answers their count.
std::size_t walkViewTree(const Runtime& runtime, std::uint64_t window_id, std::string_view root,
                         std::uint32_t root_depth, std::uint32_t expand_depth, ViewTreeRoots roots,
                         std::span<ViewTreeVisit> out);

}  // namespace teskar
