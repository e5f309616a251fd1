// The command step of frame requests: takes the lowest-numbered of the
// user's own command files once it is complete, deletes it and runs its one
// command through the runtime's ordinary entry points. Any other file is
// never read, run or removed, and is said once.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/automation/automation_commands.hpp"
#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_screenshot.hpp"
#include "teskar/automation/automation_watcher.hpp"
#include "teskar/automation/automation_widgets.hpp"
#include "teskar/automation/screenshot_files.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/base/clock.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/bridge/dispatch.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {
namespace {

// A file of this size or more is refused unread.
constexpr std::size_t kCommandBufferBytes = 16448;
constexpr std::uint64_t kMainWindowId = 1;
constexpr std::uint64_t kResizedSurfaceId = 1;
constexpr std::string_view kCommandErrorName = "automation.command";
constexpr std::string_view kInlineBridgeOrigin = "quor://inline";

// ---------------------------------------------------------------- reading

enum class ReadOutcome : std::uint8_t { gone, refused, full, complete, incomplete };

struct CommandRead {
  ReadOutcome outcome = ReadOutcome::gone;
  std::size_t length = 0;
  Error error{};
};

// Reads the open file from offset 0 until end of file or a full buffer. A
// file the program may not read is `refused`; one that cannot be read for
// another reason is `gone` for this step (left for a later frame).
CommandRead readCommandFile(FileSystem& fs, FileHandle file, std::span<char> buffer) {
  std::size_t length = 0;
  while (length < buffer.size()) {
    const auto n = fs.readAt(file, buffer.subspan(length), length);
    if (!n) {
      if (n.error() == Error::AccessDenied) return {ReadOutcome::refused, 0, n.error()};
      return {};
    }
    if (*n == 0) break;
    length += *n;
  }
  if (length == buffer.size()) return {ReadOutcome::full, length};
  const bool complete = length > 0 && buffer[length - 1] == '\n';
  return {complete ? ReadOutcome::complete : ReadOutcome::incomplete, length};
}

// ---------------------------------------------------------------- known files

// Said once for the others' files met while the table could not hold them
// (the detail of their record).
constexpr std::string_view kMoreOthersFiles = "more than 1024 command files of others";
static_assert(kKnownCommandFiles == 1024);

bool before(const KnownCommandFile& known, const FileStat& stat) {
  return known.device < stat.device || (known.device == stat.device && known.inode < stat.inode);
}

// Where the file (by device and inode) stands in the table, or would.
KnownCommandFile* placeOf(KnownCommandFiles& known, const FileStat& stat) {
  return std::lower_bound(known.files, known.files + known.count, stat, &before);
}

KnownCommandFile* findKnown(KnownCommandFiles& known, const FileStat& stat) {
  KnownCommandFile* at = placeOf(known, stat);
  const bool found = at != known.files + known.count && at->device == stat.device && at->inode == stat.inode;
  return found ? at : nullptr;
}

// A new entry at the file's place; null when the table is full.
KnownCommandFile* placeKnown(KnownCommandFiles& known, const FileStat& stat) {
  if (known.count == kKnownCommandFiles) return nullptr;
  KnownCommandFile* at = placeOf(known, stat);
  std::move_backward(at, known.files + known.count, known.files + known.count + 1);
  ++known.count;
  return at;
}

// The entry of the file (device and inode) as it is now: known to the
// listing under way; the watcher is told when it is the user's own passed
// over, or was.
void keepKnown(KnownCommandFiles& known, KnownCommandFile& entry, const KnownCommandFile& now) {
  known.own_changed = known.own_changed || (entry.own && entry.passed_over) || (now.own && now.passed_over);
  entry = now;
  entry.listed = true;
}

void forgetKnown(KnownCommandFiles& known, KnownCommandFile* entry) {
  known.own_changed = known.own_changed || (entry->own && entry->passed_over);
  std::move(entry + 1, known.files + known.count, entry);
  --known.count;
}

// Keeps the entries a whole listing showed.
void forgetUnlisted(KnownCommandFiles& known) {
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < known.count; ++i) {
    const KnownCommandFile& entry = known.files[i];
    if (entry.listed) {
      known.files[kept++] = entry;
    } else {
      known.own_changed = known.own_changed || (entry.own && entry.passed_over);
    }
  }
  known.count = kept;
}

void sayCommandFile(Runtime& runtime, std::string_view name, Error error) {
  recordDispatchErrorDetail(runtime, kCommandErrorName, error, name);
}

// The one record for the others' files the table cannot hold, once while
// there are such files.
void sayOthersOverflow(Runtime& runtime) {
  KnownCommandFiles& known = runtime.automation_intake.known_files;
  if (known.overflow_said) return;
  known.overflow_said = true;
  sayCommandFile(runtime, kMoreOthersFiles, Error::AccessDenied);
}

// Another user's file (or anything but the user's own regular file), met
// by a listing or opened at a name: remembered and said when it is new (or
// stands where one of the user's own did), unless the one record for the
// files past the table said it; answers false when the table has no place
// for it.
bool passOverOthers(Runtime& runtime, std::string_view name, const FileStat& stat) {
  KnownCommandFiles& known = runtime.automation_intake.known_files;
  KnownCommandFile* entry = findKnown(known, stat);
  if (entry != nullptr && !entry->own) {
    entry->listed = true;
    return true;
  }
  if (entry == nullptr) {
    entry = placeKnown(known, stat);
    if (entry == nullptr) return false;
    *entry = {};
  }
  keepKnown(known, *entry, {stat.device, stat.inode, 0, Error::AccessDenied, false, true, true});
  if (!known.overflow_said) sayCommandFile(runtime, name, Error::AccessDenied);
  return true;
}

// The head could not be taken. The user's own file that the program may
// not open, read or remove is passed over (left out of the queue) and the
// queue goes on; one that failed another way stays the head, tried again
// at the next frame. Either is said once while the file fails the same way
// (not again when it was written to, nor for another file's failure or
// success); past the table's places, the head stays, its refusals in a row
// said once.
void refuseHead(Runtime& runtime, std::string_view name, const FileStat& stat, Error error) {
  AutomationIntake& intake = runtime.automation_intake;
  KnownCommandFiles& known = intake.known_files;
  KnownCommandFile* entry = findKnown(known, stat);
  bool said = false;
  if (entry != nullptr) {
    said = entry->own && entry->error == error;
  } else if ((entry = placeKnown(known, stat)) != nullptr) {
    *entry = {};
    said = intake.take.said(error, stat.device, stat.inode);
  } else {
    if (intake.take.starts(error, stat.device, stat.inode, stat.modified_ns)) sayCommandFile(runtime, name, error);
    return;
  }
  keepKnown(known, *entry, {stat.device, stat.inode, stat.modified_ns, error, true, error == Error::AccessDenied, true});
  intake.take.endsFor(stat.device, stat.inode);
  if (!said) sayCommandFile(runtime, name, error);
}

// The head was taken (or is gone): nothing of it is known any more.
void headTaken(Runtime& runtime, const FileStat& stat) {
  AutomationIntake& intake = runtime.automation_intake;
  intake.take.endsFor(stat.device, stat.inode);
  if (KnownCommandFile* entry = findKnown(intake.known_files, stat)) forgetKnown(intake.known_files, entry);
}

// Hands the watcher the user's own files passed over, when they changed.
void publishPassedOver(Runtime& runtime) {
  KnownCommandFiles& known = runtime.automation_intake.known_files;
  if (!known.own_changed) return;
  known.own_changed = false;
  runtime.automation_watcher_share.publish({known.files, known.count});
}

// ---------------------------------------------------------------- the queue

// One listing of the command step: the head among the user's own files not
// passed over as they are; the others' files met are said as they are met.
struct InboxScan {
  Runtime* runtime = nullptr;
  CommandQueueHead head;
  // Others' files were met that the table had no place for.
  bool met_past_table = false;
};

bool visitInboxEntry(void* context, const ListedCommandFile& file) {
  auto& scan = *static_cast<InboxScan*>(context);
  if (!isUsersLoneFile(file.stat)) {
    if (!passOverOthers(*scan.runtime, file.name, file.stat)) scan.met_past_table = true;
    return true;
  }
  KnownCommandFiles& known = scan.runtime->automation_intake.known_files;
  if (KnownCommandFile* entry = findKnown(known, file.stat); entry != nullptr && entry->own) {
    entry->listed = true;
    // Passed over as it is; written to since, it is tried again.
    if (entry->passed_over && entry->modified_ns == file.stat.modified_ns) return true;
  }
  scan.head.offer(file);
  return true;
}

// After a listing: forgets what a whole one no longer shows; says the
// others' files past the table in one record while the table is full, and
// ends that record's run once a whole listing met none.
void settleKnownFiles(Runtime& runtime, const InboxScan& scan, bool whole) {
  KnownCommandFiles& known = runtime.automation_intake.known_files;
  if (whole) forgetUnlisted(known);
  if (scan.met_past_table && known.count == kKnownCommandFiles) sayOthersOverflow(runtime);
  if (whole && !scan.met_past_table) known.overflow_said = false;
}

// Lists the folder, unless it is quiet: the lowest-numbered of the user's
// own command files not passed over, with what it was when looked at; says
// the others' files met for the first time.
std::optional<std::string_view> scanInbox(Runtime& runtime, FileSystem& fs, const EntryAt& inbox,
                                          AutomationFileName& name, FileStat& head) {
  AutomationIntake& intake = runtime.automation_intake;
  // A frame the watcher asked for: one of the user's files waits, whatever
  // the folder's stamp says.
  const std::uint64_t asked = runtime.automation_watcher_share.framesAsked();
  if (asked != intake.frames_asked) {
    intake.frames_asked = asked;
    intake.quiet.known = false;
  }
  InboxLook look;
  if (quietInboxHolds(fs, inbox, intake.quiet, look)) return std::nullopt;
  InboxScan scan;
  scan.runtime = &runtime;
  scan.head.name = &name;
  for (KnownCommandFile& entry : std::span(intake.known_files.files, intake.known_files.count)) entry.listed = false;
  ListingPrint print;
  // A listing that breaks off keeps what it found so far.
  const Status listed = listCommandFiles(fs, inbox, &scan, &visitInboxEntry, &print);
  settleKnownFiles(runtime, scan, listed.has_value());
  noteInboxScanned(fs, intake.quiet, look, !scan.head.found, listed.has_value(), print);
  if (!scan.head.found) return std::nullopt;
  head = scan.head.stat;
  return name.view();
}

// ---------------------------------------------------------------- taking

// Removes the head that was read (`opened`), only while its name is still
// that file's: a file gone meanwhile, or another file at the name since,
// counts as taken (what is at the name now is left for a later frame). A
// failure is handled by refuseHead and answers false.
bool deleteCommandFile(Runtime& runtime, FileSystem& fs, std::string_view name, std::string_view path,
                       const FileStat& opened) {
  const Result<FileStat> named = fs.stat(path);
  Status removed;
  if (!named) {
    removed = fail(named.error());
  } else if (isSameFile(*named, opened)) {
    removed = fs.remove(path);
  }
  if (removed || removed.error() == Error::FileNotFound) {
    headTaken(runtime, opened);
    return true;
  }
  refuseHead(runtime, name, opened, removed.error());
  return false;
}

bool sameUnfinished(const UnfinishedCommandFile& seen, std::string_view name, const FileStat& info) {
  return seen.known && seen.name == name && seen.device == info.device && seen.inode == info.inode &&
         seen.size_bytes == info.size_bytes && seen.modified_ns == info.modified_ns;
}

// Deletes an unfinished file (`opened`, as it was when read) once it has
// stayed unchanged (the same file, size and stamp) for the stale age,
// counted on the monotonic clock from when this step first saw it so:
// neither the wall clock nor the clock that stamped the file, either of
// which may be set, is read.
void dropWhenStale(Runtime& runtime, FileSystem& fs, std::string_view name, std::string_view path,
                   const FileStat& opened) {
  const Server& server = runtime.automation;
  UnfinishedCommandFile& seen = runtime.automation_intake.unfinished;
  const std::uint64_t now_ns = fs.monotonicClockNs();
  if (now_ns == 0) {
    seen.known = false;
    return;
  }
  if (!sameUnfinished(seen, name, opened)) {
    seen.known = seen.name.assign(name, Error::NameTooLong).has_value();
    seen.device = opened.device;
    seen.inode = opened.inode;
    seen.size_bytes = opened.size_bytes;
    seen.modified_ns = opened.modified_ns;
    seen.seen_since_ns = now_ns;
    return;
  }
  if (static_cast<__int128>(elapsedNs(seen.seen_since_ns, now_ns)) < server.stale_after_ns) return;
  if (deleteCommandFile(runtime, fs, name, path, opened)) seen.known = false;
}

// ---------------------------------------------------------------- commands

Status dispatchNested(Runtime& runtime, const AppHandle& app, const PlatformEvent& event) {
  return dispatchPlatformEvent(runtime, app, event);
}

// One command counted for the frame being built, which is then due.
void markCommandChange(Runtime& runtime) {
  runtime.frame_needed = true;
  runtime.change_marker = 2;
}

// The windows a reload left as they were, as "@w2 @w5"; cut where the
// buffer ends.
std::string_view unreloadedText(const UnreloadedWindows& unreloaded, std::span<char> buffer) {
  ByteWriter writer(buffer.data(), buffer.size());
  for (std::uint32_t i = 0; i < unreloaded.count; ++i) {
    const Status written = [&]() -> Status {
      if (i > 0) TRY(writer.writeByte(' '));
      TRY(writer.write("@w"));
      return writeU64(writer, unreloaded.ids[i]);
    }();
    if (!written) break;
  }
  return writer.view();
}

// A window the platform refuses does not stop the others; the failure is
// recorded here, naming the windows that were not loaded.
Status runReload(Runtime& runtime, const AppHandle& app, std::string_view) {
  UnreloadedWindows unreloaded;
  const Status reloaded = reloadWindows(runtime, app, &unreloaded);
  if (reloaded) {
    markCommandChange(runtime);
    return {};
  }
  if (unreloaded.count == 0) return reloaded;
  markCommandChange(runtime);
  char detail[kDispatchErrorDetailBytes];
  recordDispatchErrorDetail(runtime, kCommandErrorName, reloaded.error(), unreloadedText(unreloaded, detail));
  return {};
}

Status runWait(Runtime&, const AppHandle&, std::string_view) { return {}; }

Status runResize(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const AutomationResizeCommand resize = TRY(parseAutomationResizeCommand(arguments));
  PlatformSurface surface;
  surface.surface_id = kResizedSurfaceId;
  surface.width = resize.width;
  surface.height = resize.height;
  surface.scale = resize.scale;
  return dispatchNested(runtime, app, PlatformEvent::surfaceResized(surface));
}

Status takeScreenshot(Runtime& runtime, const AppHandle& app, const AutomationToken& label) {
  AutomationScreenshotArguments screenshot{label.token, 1};
  if (const auto scale = takeAutomationToken(label.rest)) {
    const auto value = parseAutomationNumber(scale->token);
    if (!value || !(*value > 0) || !scale->rest.empty()) return fail(Error::InvalidCommand);
    screenshot.scale = *value;
  }
  return publishAutomationScreenshot(runtime, app, screenshot);
}

// A failed screenshot takes away the file an earlier one of the label left,
// which would otherwise pass for its picture; a file that stays is recorded
// too.
Status runScreenshot(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const auto label = takeAutomationToken(arguments);
  if (!label) return fail(Error::InvalidCommand);
  const Status taken = takeScreenshot(runtime, app, *label);
  if (taken) return {};
  const Status removed = removeAutomationScreenshotFile(runtime.automation, label->token);
  if (!removed) recordDispatchErrorDetail(runtime, kCommandErrorName, removed.error(), arguments);
  return taken;
}

Status runBridge(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const BridgeMessage message{arguments, kInlineBridgeOrigin, kMainWindowId, "main"};
  return handleBridgeMessage(runtime, app, message);
}

Status runNativeCommand(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const AutomationNativeCommand command = TRY(parseAutomationNativeCommand(arguments));
  return dispatchNested(runtime, app,
                        PlatformEvent::nativeCommand({command.command, kMainWindowId, command.view_label}));
}

Status runMenuCommand(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const std::string_view name = TRY(parseAutomationCommandName(arguments));
  return dispatchNested(runtime, app, PlatformEvent::menuCommand({name, kMainWindowId}));
}

Status runShortcut(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const std::string_view id = TRY(parseAutomationCommandName(arguments));
  ShortcutEvent shortcut;
  shortcut.id = id;
  shortcut.window_id = kMainWindowId;
  return dispatchNested(runtime, app, PlatformEvent::shortcut(shortcut));
}

Status runTrayAction(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const std::uint32_t id = TRY(parseAutomationTrayItemId(arguments));
  if (!runtime.tray.present || !trayItemExists(runtime, id)) return fail(Error::InvalidCommand);
  return dispatchNested(runtime, app, PlatformEvent::trayAction({id}));
}

Status runFocus(Runtime& runtime, const AppHandle&, std::string_view arguments) {
  return focusView(runtime, kMainWindowId, arguments);
}

Status runFocusNext(Runtime& runtime, const AppHandle&, std::string_view) {
  TRY(focusAdjacentView(runtime, kMainWindowId, FocusDirection::next));
  return {};
}

Status runFocusPrevious(Runtime& runtime, const AppHandle&, std::string_view) {
  TRY(focusAdjacentView(runtime, kMainWindowId, FocusDirection::previous));
  return {};
}

Status runProfile(Runtime& runtime, const AppHandle&, std::string_view arguments) {
  setFrameProfiling(runtime.frame_profile, arguments == "on");
  markCommandChange(runtime);
  return {};
}

// Parses the arguments into `Record` and hands them to a widget operation.
template <class Record, Result<Record> (*parse)(std::string_view),
          Status (*operation)(Runtime&, const AppHandle&, const Record&)>
Status runParsed(Runtime& runtime, const AppHandle& app, std::string_view arguments) {
  const Record record = TRY(parse(arguments));
  return operation(runtime, app, record);
}

enum class Arguments : std::uint8_t { ignored, required, on_off };
// Whether a run of the word counts among the frame's commands.
enum class Counted : bool { no, yes };

using CommandRun = Status (*)(Runtime& runtime, const AppHandle& app, std::string_view arguments);

struct CommandWord {
  std::string_view word;
  Arguments arguments;
  std::string_view error_name;
  CommandRun run;
  Counted counted = Counted::no;
  // Besides the record, a failure is logged under this name (at level
  // info, the error's name as message) when it is not empty.
  std::string_view failure_log = {};
};

// In match order; the position is the command kind's code.
constexpr CommandWord kCommandWords[] = {
    {"reload", Arguments::ignored, kCommandErrorName, &runReload, Counted::yes},
    {"wait", Arguments::ignored, kCommandErrorName, &runWait},
    {"resize", Arguments::required, kCommandErrorName, &runResize},
    {"screenshot", Arguments::required, kCommandErrorName, &runScreenshot, Counted::no,
     "automation.screenshot_failed"},
    {"bridge", Arguments::required, kCommandErrorName, &runBridge},
    {"native-command", Arguments::required, kCommandErrorName, &runNativeCommand},
    {"widget-action", Arguments::required, "automation.widget_action",
     &runParsed<AutomationWidgetAction, &parseAutomationWidgetAction, &dispatchAutomationWidgetAction>, Counted::yes},
    {"widget-click", Arguments::required, "automation.widget_click",
     &runParsed<AutomationWidgetTarget, &parseAutomationWidgetTarget, &dispatchAutomationWidgetClick>, Counted::yes},
    {"widget-hold", Arguments::required, "automation.widget_hold",
     &runParsed<AutomationWidgetTarget, &parseAutomationWidgetTarget, &dispatchAutomationWidgetHold>, Counted::yes},
    {"widget-context-press", Arguments::required, "automation.widget_context_press",
     &runParsed<AutomationWidgetTarget, &parseAutomationWidgetTarget, &dispatchAutomationWidgetContextPress>,
     Counted::yes},
    {"widget-context-menu", Arguments::required, "automation.widget_context_menu",
     &runParsed<AutomationWidgetContextMenuItem, &parseAutomationWidgetContextMenuItem,
                &dispatchAutomationWidgetContextMenuItem>, Counted::yes},
    {"widget-drag", Arguments::required, "automation.widget_drag",
     &runParsed<AutomationWidgetPointerDrag, &parseAutomationWidgetPointerDrag,
                &dispatchAutomationWidgetPointerDrag>, Counted::yes},
    {"widget-wheel", Arguments::required, "automation.widget_wheel",
     &runParsed<AutomationWidgetWheel, &parseAutomationWidgetWheel, &dispatchAutomationWidgetWheel>, Counted::yes},
    {"widget-key", Arguments::required, "automation.widget_key",
     &runParsed<AutomationWidgetKey, &parseAutomationWidgetKey, &dispatchAutomationWidgetKeyInput>, Counted::yes},
    {"menu-command", Arguments::required, kCommandErrorName, &runMenuCommand},
    {"shortcut", Arguments::required, kCommandErrorName, &runShortcut},
    {"tray-action", Arguments::required, "automation.tray_action", &runTrayAction},
    {"focus", Arguments::required, kCommandErrorName, &runFocus},
    {"focus-next", Arguments::ignored, kCommandErrorName, &runFocusNext},
    {"focus-previous", Arguments::ignored, kCommandErrorName, &runFocusPrevious},
    {"profile", Arguments::on_off, kCommandErrorName, &runProfile, Counted::yes},
    {"provenance", Arguments::required, "automation.provenance",
     &runParsed<AutomationProvenanceTarget, &parseAutomationProvenanceTarget, &dispatchAutomationProvenance>,
     Counted::yes},
};
static_assert(std::size(kCommandWords) == 22);

// The row of the word whose arguments are acceptable, or none.
const CommandWord* matchCommand(std::string_view word, std::string_view arguments) {
  for (const CommandWord& row : kCommandWords) {
    if (row.word != word) continue;
    if (row.arguments == Arguments::required && arguments.empty()) return nullptr;
    if (row.arguments == Arguments::on_off && arguments != "on" && arguments != "off") return nullptr;
    return &row;
  }
  return nullptr;
}

// Splits the trimmed line at its first space and runs the command; failures
// are recorded.
void runCommandLine(Runtime& runtime, const AppHandle& app, std::string_view line) {
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  const std::string_view arguments =
      space == std::string_view::npos ? std::string_view{} : trimAutomationSpace(line.substr(space + 1));
  const CommandWord* row = matchCommand(word, arguments);
  if (row == nullptr) {
    recordDispatchErrorDetail(runtime, kCommandErrorName, Error::InvalidCommand);
    return;
  }
  if (row->counted == Counted::yes) ++runtime.pending_change_count;
  const Status status = row->run(runtime, app, arguments);
  if (status) return;
  if (!row->failure_log.empty()) logAt(runtime, TraceLevel::info, row->failure_log, errorName(status.error()));
  const std::string_view detail = row->arguments == Arguments::ignored ? std::string_view{} : arguments;
  recordDispatchErrorDetail(runtime, row->error_name, status.error(), detail);
}

// The automation directory, opened as the user's own and kept open from
// one frame to the next; one that is refused is said once for as long as it
// is (nothing in it is read or removed).
Status openInbox(Runtime& runtime) {
  FolderRefusal refusal = FolderRefusal::none;
  const Status folder = keepAutomationFolder(runtime.automation, runtime.automation_folder, &refusal);
  FailureRun& said = runtime.automation_intake.folder;
  if (folder) {
    said.ends();
  } else if (refusal != FolderRefusal::none && said.starts(folder.error())) {
    logAt(runtime, TraceLevel::warn, "file.folder_refused", folderRefusalText(refusal),
          {TraceField::ofText("path", runtime.automation.directory.view())});
  }
  return folder;
}

}  // namespace

namespace {

// Takes the head of the queue (the step's work once the folder is listed).
void takeHead(Runtime& runtime, const AppHandle& app, FileSystem& fs, std::string_view head, const FileStat& looked) {
  const Server& server = runtime.automation;
  AutomationPath path_buffer;
  const auto path = automationPath(server.directory.view(), head, path_buffer);
  if (!path) return;
  // Never through a link, never waiting on a pipe; what was opened is
  // looked at before a byte is read, and only the user's own file is read.
  const auto file = fs.open(*path, OpenMode::read_regular, 0);
  if (!file) {
    if (file.error() == Error::AccessDenied) refuseHead(runtime, head, looked, file.error());
    return;
  }
  char buffer[kCommandBufferBytes];
  CommandRead read;
  const Result<FileStat> opened = fs.statOpen(*file);
  if (opened && isUsersLoneFile(*opened)) read = readCommandFile(fs, *file, buffer);
  fs.close(*file);
  if (!opened) return;
  if (!isUsersLoneFile(*opened)) {
    // Put in the place of the one looked at.
    if (!passOverOthers(runtime, head, *opened)) sayOthersOverflow(runtime);
    return;
  }
  switch (read.outcome) {
    case ReadOutcome::gone: return;
    case ReadOutcome::refused: refuseHead(runtime, head, *opened, read.error); return;
    case ReadOutcome::full:
      if (deleteCommandFile(runtime, fs, head, *path, *opened)) {
        recordDispatchErrorDetail(runtime, kCommandErrorName, Error::CommandTooLarge);
      }
      return;
    case ReadOutcome::incomplete: dropWhenStale(runtime, fs, head, *path, *opened); return;
    case ReadOutcome::complete: break;
  }
  // Deleted before it runs, so a driver sees it gone before its effects.
  if (!deleteCommandFile(runtime, fs, head, *path, *opened)) return;
  const std::string_view line = trimAutomationSpace({buffer, read.length});
  if (line.empty()) return;
  runCommandLine(runtime, app, line);
}

}  // namespace

Status runAutomationCommandStep(Runtime& runtime, const AppHandle& app) {
  const Server& server = runtime.automation;
  if (server.file_system == nullptr) return {};
  if (!openInbox(runtime)) return {};
  // The kept folder's own entry; its path where no descriptor is kept.
  const EntryAt inbox{runtime.automation_folder.handle, ".", server.directory.view()};
  AutomationFileName name;
  FileStat looked;
  if (const auto head = scanInbox(runtime, *server.file_system, inbox, name, looked)) {
    FolderFiles fs(*server.file_system, runtime.automation_folder);
    takeHead(runtime, app, fs, *head, looked);
  }
  publishPassedOver(runtime);
  return {};
}

}  // namespace teskar
