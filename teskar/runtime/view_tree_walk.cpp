/*
 * Lists the records placed below a label as a flat run of enter and leave visits, matching parents
 * by label. walkViewTree puts the root on the stack of a Walk and loops on the top frame:
 * nextChild finds a child, push enters it, and a frame with nothing left is popped with a leave
 * visit. The seen flags and the output count are shared by the whole walk.
 */
#include "teskar/runtime/view_tree_walk.hpp"

#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

struct WalkFrame {
  FixedString<kViewLabelBytes> label;
  std::uint32_t depth = 0;
  bool web_view = false;
  std::uint8_t stage = 0;  // 0 child views, 1 child web views, 2 done
  // Where the search in the current stage's table resumes; back to 0 when the stage moves on to
  // web views.
  std::uint32_t next = 0;
};

// A parent is stored as a label, which does not say whose window it means, so the window id must
// match too.
template <class Record>
bool isChildOf(const Record& record, std::uint64_t window_id, std::string_view parent) {
  return record.window_id == window_id && record.has_parent && record.parent == parent;
}

// The next unseen child at or after `from`, or `count`.
template <class Record>
std::uint32_t nextChild(const Record* records, std::uint32_t count, const bool* seen, std::uint64_t window_id,
                        std::string_view parent, std::uint32_t from) {
  for (std::uint32_t i = from; i < count; ++i) {
    if (!seen[i] && isChildOf(records[i], window_id, parent)) return i;
  }
  return count;
}

struct Walk {
  // One slot for the root and one for each record, which is enough because the seen flags let a
  // record be pushed only once.
  WalkFrame stack[kViewCapacity + kWebViewCapacity + 1];
  std::uint32_t top = 0;
  bool seen_views[kViewCapacity] = {};
  bool seen_web_views[kWebViewCapacity] = {};
  std::span<ViewTreeVisit> out;
  std::size_t written = 0;

  void emit(const WalkFrame& frame, bool leave) {
    // A full output drops further visits without an error; the walk still runs to its end.
    if (written >= out.size()) return;
    ViewTreeVisit& visit = out[written++];
    visit.web_view = frame.web_view;
    visit.leave = leave;
    visit.depth = frame.depth;
    visit.label = frame.label;
  }

  void push(std::string_view label, std::uint32_t depth, bool web_view) {
    WalkFrame& frame = stack[top++];
    (void)frame.label.assign(label, Error::NoSpaceLeft);
    frame.depth = depth;
    frame.web_view = web_view;
    frame.stage = 0;
    frame.next = 0;
    emit(frame, false);
  }
};

}  // namespace

std::size_t walkViewTree(const Runtime& runtime, std::uint64_t window_id, std::string_view root,
                         std::uint32_t root_depth, std::uint32_t expand_depth, ViewTreeRoots roots,
                         std::span<ViewTreeVisit> out) {
  Walk walk;
  walk.out = out;
  WalkFrame& first = walk.stack[walk.top++];
  if (!first.label.assign(root, Error::NoSpaceLeft)) return 0;
  first.depth = root_depth;
  first.stage = roots == ViewTreeRoots::web_views ? 1 : 0;
  // The root itself is never entered again, whatever points back at it.
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    if (runtime.views[i].window_id == window_id && runtime.views[i].label == root) walk.seen_views[i] = true;
  }
  for (std::uint32_t i = 0; i < runtime.web_view_count; ++i) {
    if (runtime.web_views[i].window_id == window_id && runtime.web_views[i].label == root) {
      walk.seen_web_views[i] = true;
    }
  }

  while (walk.top > 0) {
    WalkFrame& frame = walk.stack[walk.top - 1];
    const bool is_root = walk.top == 1;
    // With expand_depth 47, a frame at depth 47 still pushes children at depth 48, but those are
    // popped without a search.
    const bool expand = frame.depth <= expand_depth;
    if (expand && frame.stage == 0) {
      const std::uint32_t i = nextChild(runtime.views, runtime.view_count, walk.seen_views, window_id,
                                        frame.label.view(), frame.next);
      if (i < runtime.view_count) {
        frame.next = i + 1;
        walk.seen_views[i] = true;
        walk.push(runtime.views[i].label.view(), frame.depth + 1, false);
        continue;
      }
      // Only the root obeys `roots`; frames below it go on to their web views whatever it says.
      frame.stage = is_root && roots == ViewTreeRoots::views ? 2 : 1;
      frame.next = 0;
      continue;
    }
    if (expand && frame.stage == 1) {
      const std::uint32_t i = nextChild(runtime.web_views, runtime.web_view_count, walk.seen_web_views, window_id,
                                        frame.label.view(), frame.next);
      if (i < runtime.web_view_count) {
        frame.next = i + 1;
        walk.seen_web_views[i] = true;
        walk.push(runtime.web_views[i].label.view(), frame.depth + 1, true);
        continue;
      }
      frame.stage = 2;
    }
    // The root got no enter visit, so it gets no leave visit either.
    if (!is_root) walk.emit(frame, true);
    --walk.top;
  }
  return walk.written;
}

}  // namespace teskar
