#pragma once

// Board Teskar: every open window shows a canvas view "canvas" holding a
// small board (a title, a note field, a "Done" check box and a "Note"
// button), also the windows the page opens later and those opened again
// after they were closed. The application keeps a log file and the places
// of its windows ("windows.zon"), its main window opens where it was left,
// and under automation it says which code made each widget of a board
// (the "provenance" command).
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/runtime/app_config.hpp"
#include "teskar/runtime/app_files.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/event.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"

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

// Names and the one start-up window, 420 x 320, with web content; the
// window restores its saved frame.
teskar::Status fillConfig(teskar::AppConfig& config);

// The main window (and the start-up window it is) takes the frame saved
// for it in "windows.zon", when one is there.
void restoreMainWindow(teskar::AppConfig& config, teskar::FileSystem& fs, const teskar::WindowStatePaths& state);

// No command of its own; the built-in window commands (create, close,
// focus, list) from the page and from inline content; the bridge's hook.
teskar::Status configureBridge(teskar::Runtime& runtime);

// Gives every open window that has no canvas view its board: the windows
// of the table are listed, and a window closed and opened again (a new
// window with the label of the old) has lost its views.
teskar::Status giveEveryWindowItsBoard(teskar::Runtime& runtime);

// The application's event handler: boards at each frame, the "Note"
// button's command, and the answer to a provenance request.
teskar::Status onBoardEvent(void* context, teskar::Runtime& runtime, const teskar::Event& event);

// The application as the runtime sees it: its id, its page (served from
// `page_folder` as quor://app/index.html) and its event handler.
teskar::AppHandle appHandle(std::string_view page_folder);

}  // namespace board
