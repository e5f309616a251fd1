#pragma once

// Board Teskar: every open window shows a canvas view "canvas" holding a
// small board (a title, a note field, a "Done" check box and a "Note"
// button), also the windows the page opens later and those opened again
// after they were closed. The application keeps a log file and the places
// of its windows ("windows.zon"), its main window opens where it was left,
// and under automation it says which code made each widget of a board
// (the "provenance" command). A window whose board is refused is not
// given one again until what boards are made of changes.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/app_config.hpp"
#include "teskar/runtime/app_files.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/event.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace board {

inline constexpr std::string_view kName = "Board Teskar";
// The "app" field of the runtime's log records.
inline constexpr std::string_view kApplicationId = "board";
// The folder name of the application's logs and state.
inline constexpr std::string_view kBundleIdentifier = "app.teskar.board";
// The page's folder, beside the program in Resources/.
inline constexpr std::string_view kPageFolder = "page";
inline constexpr std::string_view kPageOrigin = "quor://app";
// The origin of inline content, as automation's bridge command sends.
inline constexpr std::string_view kInlineOrigin = "quor://inline";

// The canvas view every open window gets.
inline constexpr std::string_view kCanvasLabel = "canvas";
// The command the "Note" button sends when it is pressed.
inline constexpr std::string_view kNoteCommand = "board.note";
// Widget ids of a board: the code and the drivers address widgets by them.
inline constexpr std::uint64_t kColumnId = 1;
inline constexpr std::uint64_t kTitleId = 2;
inline constexpr std::uint64_t kFieldId = 3;
inline constexpr std::uint64_t kDoneId = 4;
inline constexpr std::uint64_t kNoteId = 5;

// The one combination of GPU settings a canvas view takes, besides the
// backend (1, Metal, or 2, software); any other is refused with
// UnsupportedViewKind.
inline constexpr teskar::GpuSurfaceSettings kBoardGpu = {
    .backend = 1, .pixel_format = 1, .present_mode = 1, .alpha_mode = 1, .color_space = 1, .vsync = true};

// A window's board: laid-out widget records in pre-order.
using Tree = teskar::BoundedList<teskar::WidgetLayoutNode, 8>;

// The board of a window titled `title`: its column, the title, the note
// field, the "Done" check box and the "Note" button. `title` must outlive
// the install, which copies the texts.
teskar::Status boardTree(std::string_view title, Tree& tree);

// What every window's board is made of: its view's GPU settings and what
// fills its tree.
struct BoardDesign {
  teskar::GpuSurfaceSettings gpu = kBoardGpu;
  teskar::Status (*tree)(std::string_view title, Tree& tree) = &boardTree;
};

// The application's state, the event handler's context: it must outlive
// the run loop. A board that is refused (its view's settings, or a tree
// whose texts or drawing do not fit) would be refused again at every frame
// while nothing changes, so the window is noted and left without a board;
// the refusal is said once, as the handler's error. Only a change of the
// design (`redesign`) can make it fit, and a window made again is a new
// window: both are tried.
struct Boards {
  BoardDesign design{};
  // The open windows whose board was refused, by id.
  teskar::BoundedList<std::uint64_t, teskar::kWindowCapacity> refused{};
};

// Boards are made of `design` from now on: the windows refused so far are
// tried again at the next frame the runtime publishes, which this asks for.
void redesign(Boards& boards, teskar::Runtime& runtime, const BoardDesign& design);

// Names and the one start-up window, 420 x 320, with web content; the
// window restores its saved frame.
teskar::Status fillConfig(teskar::AppConfig& config);

// The main window (and the start-up window it is) takes the frame saved
// for it in "windows.zon", when one is there; the answer says what was not
// read (teskar::applySavedFrame), for the log once it is open.
teskar::WindowStateSaveReport restoreMainWindow(teskar::AppConfig& config, teskar::FileSystem& fs,
                                                const teskar::WindowStatePaths& state);

// No command of its own; the built-in window commands (create, close,
// focus, list) from the page and from inline content; the bridge's hook.
teskar::Status configureBridge(teskar::Runtime& runtime);

// Gives every open window that has no canvas view, and whose board was not
// refused, its board: the windows of the table are listed, and a window
// closed and opened again (a new window with the label of the old) has
// lost its views. Every window is tried; the first refusal is answered.
teskar::Status giveEveryWindowItsBoard(Boards& boards, teskar::Runtime& runtime);

// The application's event handler, its context the `Boards`: boards at
// each frame, the "Note" button's command, and the answer to a provenance
// request.
teskar::Status onBoardEvent(void* context, teskar::Runtime& runtime, const teskar::Event& event);

// The application as the runtime sees it: its id, its page (served from
// `page_folder` as quor://app/index.html), its event handler and `boards`
// as the handler's context.
teskar::AppHandle appHandle(std::string_view page_folder, Boards& boards);

}  // namespace board
