#pragma once

// Frame planning of one canvas view: the display list turned into render
// commands (state resolved, invisible commands culled), batches, pipelines
// and resource plans with cache actions against what the surface holds, the
// change list against the previous frame and the dirty region.
#include <cstdint>
#include <span>

#include "teskar/base/failure_run.hpp"
#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/render_animation.hpp"
#include "teskar/text/model/font_registrations.hpp"

namespace teskar {

// Hands a plan the display list once it needs it: never before the cheap
// questions of the unchanged-frame shortcut are answered, so an unchanged
// frame costs nothing per command.
class CanvasDisplayListLoader {
 public:
  virtual std::span<const CanvasCommand> load() = 0;

 protected:
  ~CanvasDisplayListLoader() = default;
};

// What a plan reads of the view and the runtime.
struct CanvasFramePlanSources {
  std::uint64_t revision = 0;
  // The list; when `loader` is set, the list it loads instead.
  std::span<const CanvasCommand> display_list;
  CanvasDisplayListLoader* loader = nullptr;
  std::span<const CanvasRenderAnimation> animations;
  std::span<const AnimationDirtyBounds> animation_dirty;
  // The view's retained-frame flag, and what the surface holds (none: nothing).
  bool retained_frame = false;
  const CanvasRetainedFrame* retained = nullptr;
  CanvasFrameBudget view_budget;
  float gpu_width = 0;
  float gpu_height = 0;
  Rect view_frame;
  std::span<const RenderImageResource> runtime_images;
  std::span<const CanvasPassThroughEntry> runtime_pass_through;
  // The fonts registered in the process (none: no font is ever registered).
  const FontRegistrationLog* fonts = nullptr;
  // The id of the view whose list it is (0: none): the ink of its texts is
  // kept for the list's next plan on the thread (TextInkPlanScope).
  std::uint64_t list_id = 0;
  // The run of the text budgets' failures of the list's plans, so that one
  // is warned of once while it lasts (none: at every plan that meets it).
  FailureRun* text_budget_failure = nullptr;
};

// Plans one frame into `storage` and `scratch`; the frame refers into both
// and into the sources. The first failure ends the plan.
Result<CanvasFrame> planCanvasFrame(const CanvasFramePlanSources& sources, const CanvasFrameInputs& inputs,
                                    CanvasFrameStorage& storage, CanvasFrameScratch& scratch);

RenderPipelineKind renderPipelineKind(const CanvasCommand& command);

// What a surface holding `frame` keeps of its list for the change list of
// later plans: each command's id, present for the commands that list
// compares, with their bounds as drawn; the list's first 2048 commands.
void summarizeCanvasFrame(const CanvasFrame& frame,
                          BoundedList<CanvasDisplayListSummaryEntry, kDisplayListCommandCapacity>& out);

}  // namespace teskar
