// teskar-probe canvas: the canvas command model as JSON-line operations:
// bounds, unions, equality, the diff-id index, stores into a few stand-alone
// retained display lists, the resource fingerprints and a frame profile.
#include <charconv>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/error.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/frame_profile.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_members.hpp"

namespace teskar::probe {
namespace {

// opRemove and listOf both rely on this bound, and the error text in listOf spells it out as "0 to
// 3", so change them together.
inline constexpr std::size_t kProbeListCount = 4;
inline constexpr std::size_t kMaxLineBytes = 4 * 1048576;

// What outlives a single input line: the lists and the profile keep their contents, so a `store`
// row can be checked by a later `read` row. Everything else is built anew for each line, apart
// from the shared index scratch used by opDiffIndex.
struct State {
  std::unique_ptr<RetainedDisplayList[]> lists = std::make_unique<RetainedDisplayList[]>(kProbeListCount);
  FrameProfile profile;
};

// One input line being answered: its members, the commands' storage and the
// first problem met.
struct Line {
  // Held by reference, so the Members object must outlive this one; answer() declares it first for
  // that reason.
  Members& members;
  CanvasCommandStore store;
  std::string problem;

  // Returns nothing once a problem has been recorded, either the missing member or what the reader
  // reported. The comma expression calls fail() for its effect, drops its bool and returns the
  // empty optional.
  std::optional<CanvasCommand> command(std::string_view key) {
    const auto raw = members.raw(key);
    CanvasCommand c;
    if (!raw) return fail("missing member " + std::string(key)), std::nullopt;
    if (!readCanvasCommand(*raw, store, c, problem)) return std::nullopt;
    return c;
  }
  std::optional<std::vector<CanvasCommand>> commands(std::string_view key) {
    const auto raw = members.raw(key);
    std::vector<CanvasCommand> list;
    if (!raw) return fail("missing member " + std::string(key)), std::nullopt;
    if (!readCanvasCommands(*raw, store, list, problem)) return std::nullopt;
    return list;
  }
  // An absent member is accepted and leaves `rect` as the caller set it; only a member that is
  // present but unreadable fails.
  bool optionalRect(std::string_view key, std::optional<Rect>& rect) {
    const auto raw = members.raw(key);
    if (!raw) return true;
    if (readOptionalRect(*raw, rect)) return true;
    return fail("member " + std::string(key) + " is not a rectangle or null");
  }
  // Starting value of a hash operation. Without the member the hash starts from the FNV-1a offset,
  // and with it a row can continue from a given state. Bad hexadecimal yields 0 just so the
  // operation can finish; its result is then replaced by the recorded problem.
  std::uint64_t state(std::string_view key) {
    const auto text = members.optionalText(key);
    if (!text) return kFnv1a64Offset;
    const auto value = parseHex64(*text);
    if (!value) fail("member " + std::string(key) + " is not hexadecimal");
    return value.value_or(0);
  }
  // Keeps the first problem and ignores later ones, so a precise message from a reader is not
  // overwritten by a general one. The result is always false, which lets callers return it
  // directly.
  bool fail(std::string text) {
    if (problem.empty()) problem = std::move(text);
    return false;
  }
};

// The value is written as hexadecimal text because JSON readers that hold numbers as doubles lose
// digits above 2^53.
std::string fingerprintLine(std::uint64_t value) {
  JsonLine line;
  return line.raw("{").key("fingerprint").str(hex64(value)).raw("}").take();
}

// Reports an error returned by the canvas model itself. Unusable input goes through errorLine
// instead, so the two kinds stay apart in the output.
std::string failedLine(Error error) { return "{\"failed\":\"" + std::string(errorName(error)) + "\"}"; }

std::string rectAnswer(std::string_view key, const std::optional<Rect>& rect) {
  JsonLine line;
  writeOptionalRect(line.raw("{").key(key), rect);
  return line.raw("}").take();
}

// ---------------------------------------------------------------- command ops

std::string opBounds(State&, Line& l) {
  const auto c = l.command("command");
  // An empty result is not an answer: the problem has already been recorded, and answer() prints
  // that in its place. The other operations follow the same pattern.
  if (!c) return {};
  return rectAnswer("bounds", canvasCommandBounds(*c));
}

std::string opUnion(State&, Line& l) {
  std::optional<Rect> a, b;
  // Either operand may be absent or null and then takes part as an empty optional. After a bad
  // `a`, `b` is not read.
  if (!l.optionalRect("a", a) || !l.optionalRect("b", b)) return {};
  return rectAnswer("union", commands::unionOptionalBounds(a, b));
}

std::string opListBounds(State&, Line& l) {
  const auto list = l.commands("commands");
  if (!list) return {};
  return rectAnswer("bounds", displayListBoundsWithoutText(*list));
}

std::string opEqual(State&, Line& l) {
  const auto a = l.command("a");
  // `b` is read only when `a` was readable, so one empty check covers both.
  const auto b = a ? l.command("b") : std::nullopt;
  if (!b) return {};
  JsonLine line;
  return line.raw("{").key("equal").boolean(commandsEqual(*a, *b)).raw("}").take();
}

std::string opDiffIndex(State&, Line& l) {
  const auto list = l.commands("commands");
  if (!list) return {};
  // The index lives in shared scratch storage, not in State, so it is rebuilt from this row's
  // commands before any lookup.
  DiffIdIndex& index = diffIdScratch().new_list;
  if (const auto built = buildDiffIdIndex(*list, index); !built) return failedLine(built.error());
  JsonLine line;
  line.raw("{").key("positions").raw("[");
  bool first = true;
  // Gives one entry per wanted id, in the order asked: its position in the list, or null when the
  // id is not found.
  const bool shaped = forEachElement(l.members.raw("find").value_or("[]"), [&](std::string_view raw) {
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), id);
    // The whole element must be consumed. `-1` does not parse as unsigned, and `1.5` stops at the
    // point, so both are refused. The loop goes on, but the recorded problem later replaces the
    // answer.
    if (ec != std::errc() || end != raw.data() + raw.size()) l.fail("member find holds a non-id");
    if (!first) line.raw(",");
    first = false;
    const auto position = findDiffId(*list, index, id);
    position ? line.u64(*position) : line.raw("null");
  });
  if (!shaped) l.fail("member find is not an array");
  return line.raw("]}").take();
}

// ---------------------------------------------------------------- display lists

RetainedDisplayList* listOf(State& s, Line& l) {
  const std::uint64_t index = l.members.u64("list");
  if (index >= kProbeListCount) return l.fail("member list is not 0 to 3"), nullptr;
  return &s.lists[index];
}

std::string listAnswer(const RetainedDisplayList& list) {
  JsonLine line;
  return line.raw("{").key("revision").u64(list.revision).key("count").u64(list.count).raw("}").take();
}

std::string opStore(State& s, Line& l) {
  RetainedDisplayList* list = listOf(s, l);
  if (list == nullptr) return {};
  // With `own`, the source is the list's own command array, so the copy reads from the very
  // storage it is about to replace. This exercises the overlapping case, which commands parsed
  // from the row cannot reach.
  if (l.members.boolean("own")) {
    const auto stored = copyCanvasDisplayList(*list, {list->commands, list->count});
    return stored ? listAnswer(*list) : failedLine(stored.error());
  }
  const auto commands = l.commands("commands");
  if (!commands) return {};
  const auto stored = copyCanvasDisplayList(*list, *commands);
  return stored ? listAnswer(*list) : failedLine(stored.error());
}

std::string opRead(State& s, Line& l) {
  RetainedDisplayList* list = listOf(s, l);
  if (list == nullptr) return {};
  JsonLine line;
  line.raw("{").key("revision").u64(list->revision).key("commands").raw("[");
  for (std::size_t i = 0; i < list->count; ++i) {
    if (i > 0) line.raw(",");
    writeCanvasCommand(line, displayListCommand(*list, i));
  }
  // The arena counters show how much storage the stored commands take up, which the commands alone
  // would not reveal.
  const DisplayListArenas& a = list->arenas;
  line.raw("]").key("stops").u64(a.stops.used).key("elements").u64(a.elements.used);
  return line.key("glyphs").u64(a.glyphs.used).key("textBytes").u64(a.text.used).raw("}").take();
}

// Drops list `list` and moves the later ones down by a plain copy, as the
// view table compacts.
std::string opRemove(State& s, Line& l) {
  RetainedDisplayList* list = listOf(s, l);
  if (list == nullptr) return {};
  // `list` advances together with `next` and ends on the last slot, which is then reset. Removing
  // 1 copies 2 into 1 and 3 into 2, then clears 3; removing 3 skips the loop and only clears it.
  for (RetainedDisplayList* next = list + 1; next < s.lists.get() + kProbeListCount; ++list, ++next) *list = *next;
  *list = RetainedDisplayList{};
  return "{\"ok\":true}";
}

// ---------------------------------------------------------------- fingerprints

std::string opHashPath(State&, Line& l) {
  const std::uint64_t h = l.state("h");
  std::span<const PathElement> elements;
  // Without the member the span stays empty and the hash of an empty path is returned. The
  // elements are kept in the line's store, which lasts until the answer is built.
  if (const auto raw = l.members.raw("elements"); raw && !readPathElements(*raw, l.store, elements, l.problem)) {
    return l.fail("member elements is not readable"), std::string();
  }
  return fingerprintLine(resourceHashPath(h, elements));
}

std::string opHashAffine(State&, Line& l) {
  const std::uint64_t h = l.state("h");
  float t[6] = {1, 0, 0, 1, 0, 0};
  std::size_t n = 0;
  const bool shaped = forEachElement(l.members.raw("transform").value_or("[1,0,0,1,0,0]"), [&](std::string_view raw) {
    // The count is tested before `t[n]` is touched, so a seventh number is never written past the
    // array.
    if (n >= 6 || !readF32(raw, t[n])) l.fail("member transform is not six numbers");
    ++n;
  });
  // Catches arrays that are too short, which the loop cannot notice: `[1,0]` ends with n at 2.
  if (!shaped || n != 6) l.fail("member transform is not six numbers");
  return fingerprintLine(resourceHashAffine(h, t));
}

std::string opHashOptionalRect(State&, Line& l) {
  const std::uint64_t h = l.state("h");
  std::optional<Rect> rect;
  if (!l.optionalRect("rect", rect)) return {};
  return fingerprintLine(resourceHashOptionalRect(h, rect));
}

std::optional<Paint> paintOf(Line& l) {
  Paint paint;
  const auto raw = l.members.raw("paint");
  // readPaint may already have put a more exact message into `problem`; fail() then leaves it in
  // place, and the text here serves the cases without one.
  if (!raw || !readPaint(*raw, l.store, paint, l.problem)) return l.fail("member paint is not a paint"), std::nullopt;
  return paint;
}

std::string opHashFill(State&, Line& l) {
  const std::uint64_t h = l.state("h");
  const auto paint = paintOf(l);
  return paint ? fingerprintLine(resourceHashFill(h, *paint)) : std::string();
}

std::string opGradient(State&, Line& l) {
  const auto paint = paintOf(l);
  return paint ? fingerprintLine(linearGradientFingerprint(paint->gradient)) : std::string();
}

std::string opShadow(State&, Line& l) {
  const auto c = l.command("command");
  return c ? fingerprintLine(shadowFingerprint(*c)) : std::string();
}

std::string opDrawText(State&, Line& l) {
  const auto c = l.command("command");
  return c ? fingerprintLine(drawTextFingerprint(*c)) : std::string();
}

std::string opImage(State&, Line& l) {
  const std::uint64_t image = l.members.u64("image");
  const auto raw = l.members.raw("resource");
  // A missing or null resource is a case of its own: the fingerprint is taken from the image id
  // with no resource record.
  if (!raw || *raw == "null") return fingerprintLine(renderImageFingerprintForResource(image, nullptr));
  // The nested object gets its own text storage, declared before `resource` so that it is
  // destroyed after it.
  std::deque<std::string> texts;
  Members resource(*raw, texts);
  RenderImageResource record;
  record.image = image;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto word = parseHex64(resource.text(i == 0 ? "description0" : "description1", "0"));
    if (!word) l.fail("a description word is not hexadecimal");
    record.description[i] = word.value_or(0);
  }
  std::vector<std::uint8_t> pixels;
  const bool shaped = forEachElement(resource.raw("pixels").value_or("[]"), [&](std::string_view byte) {
    // Starts out of range on purpose: from_chars leaves the value unchanged when it fails, so text
    // such as `x` keeps 256 and is caught by the check below, as is a number like 300.
    unsigned value = 256;
    std::from_chars(byte.data(), byte.data() + byte.size(), value);
    if (value > 255) l.fail("member pixels holds a non-byte");
    pixels.push_back(static_cast<std::uint8_t>(value));
  });
  if (!shaped) l.fail("member pixels is not an array");
  record.pixels = pixels;
  return fingerprintLine(renderImageFingerprintForResource(image, &record));
}

std::string opLayer(State&, Line& l) {
  const std::uint64_t h = l.state("h");
  const auto c = l.command("command");
  if (!c) return {};
  RenderCommand render;
  render.command = *c;
  // Presence is recorded apart from the value, so a key of 0 can be told from no key at all.
  render.key_present = l.members.has("key");
  render.key = l.members.u64("key");
  std::optional<Rect> local, device;
  if (!l.optionalRect("localBounds", local) || !l.optionalRect("bounds", device)) return {};
  // Absent or null bounds become a default rectangle, since the render command holds plain
  // rectangles and not optional ones.
  render.local_bounds = local.value_or(Rect{});
  render.bounds = device.value_or(Rect{});
  return fingerprintLine(renderLayerFingerprintAppend(h, render));
}

// ---------------------------------------------------------------- profile

std::optional<FrameProfilePhase> phaseOf(Line& l) {
  const std::string_view name = l.members.text("phase");
  for (std::size_t i = 0; i < kFrameProfilePhaseCount; ++i) {
    // The position in the name table is used directly as the enum value, so the table and the enum
    // must keep the same order.
    if (kFrameProfilePhaseNames[i] == name) return static_cast<FrameProfilePhase>(i);
  }
  return l.fail("member phase names no phase"), std::nullopt;
}

std::string opProfile(State& s, Line& l) {
  setFrameProfiling(s.profile, l.members.boolean("on"));
  JsonLine line;
  // Answers with the state read back from the profile, of which only the lowest bit is looked at,
  // not with the value asked for.
  return line.raw("{").key("enabled").boolean(s.profile.enabled & 1u).raw("}").take();
}

std::string opRecord(State& s, Line& l) {
  const auto phase = phaseOf(l);
  if (!phase) return {};
  // The duration comes from the row and not from a clock, so the percentiles that `stats` reports
  // can be worked out from the input.
  recordFrameProfileNs(s.profile, *phase, l.members.u64("ns"));
  return "{\"ok\":true}";
}

std::string opStats(State& s, Line& l) {
  const auto phase = phaseOf(l);
  if (!phase) return {};
  const FrameProfileStats stats = frameProfileStats(s.profile, *phase);
  JsonLine line;
  line.raw("{").key("p50").u64(stats.p50).key("p90").u64(stats.p90).key("max").u64(stats.max);
  return line.key("n").u64(stats.n).key("total").u64(stats.total).raw("}").take();
}

struct Operation {
  std::string_view name;
  std::string (*run)(State&, Line&);
};

// The names are the accepted values of `op`, searched from the top. An operation that is not
// listed here cannot be reached.
constexpr Operation kOperations[] = {
    {"bounds", opBounds},
    {"union", opUnion},
    {"displayListBoundsWithoutText", opListBounds},
    {"commandsEqual", opEqual},
    {"buildDiffIdIndex", opDiffIndex},
    {"store", opStore},
    {"read", opRead},
    {"remove", opRemove},
    {"resourceHashPath", opHashPath},
    {"resourceHashAffine", opHashAffine},
    {"resourceHashOptionalRect", opHashOptionalRect},
    {"resourceHashFill", opHashFill},
    {"linearGradientFingerprint", opGradient},
    {"shadowFingerprint", opShadow},
    {"drawTextFingerprint", opDrawText},
    {"renderImageFingerprintForResource", opImage},
    {"renderLayerFingerprintAppend", opLayer},
    {"profile", opProfile},
    {"record", opRecord},
    {"stats", opStats},
};

std::string answer(State& state, std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  // A blank line gives an empty answer, for which runCanvas prints nothing, so output lines need
  // not match input lines by number.
  if (start == std::string_view::npos) return {};
  const std::string_view object = text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
  if (object.front() != '{' || !isSingleJsonValue(object)) return errorLine("line is not one JSON object");
  std::deque<std::string> texts;
  Members members(object, texts);
  Line line{members, {}, {}};
  const std::string_view name = members.text("op");
  for (const Operation& operation : kOperations) {
    if (operation.name != name) continue;
    std::string result = operation.run(state, line);
    // Problems are looked at only after the operation has run, and any of them discards its
    // result. A member of the wrong form is reported ahead of a problem recorded by the operation.
    if (!members.problem().empty()) return errorLine(members.problem());
    if (!line.problem.empty()) return errorLine(line.problem);
    return result;
  }
  return errorLine("unknown op");
}

int runCanvas(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: teskar-probe canvas < input.jsonl\n");
    return 2;
  }
  auto state = std::make_unique<State>();
  std::string text;
  while (std::getline(std::cin, text)) {
    // An overlong line is answered with an error and skipped, and the run goes on with the next
    // one.
    if (text.size() > kMaxLineBytes) {
      std::puts(errorLine("line too long").c_str());
      continue;
    }
    const std::string out = answer(*state, text);
    if (!out.empty()) std::puts(out.c_str());
  }
  return 0;
}

// Constructed during static initialisation, this object passes the mode's name and entry function
// to ProbeMode. Nothing else here refers to runCanvas, so the mode depends on it.
const ProbeMode kCanvasMode("canvas", runCanvas);

}  // namespace
}  // namespace teskar::probe
