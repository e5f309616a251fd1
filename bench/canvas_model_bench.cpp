/*
 * Measures work on canvas display lists filled to capacity, pairing two operations with a
 * baseline: the diff-id index against std::unordered_map, and the list copy against plain memcpy
 * of the same arrays. Both sides of a pair take the same input, so their times can be compared
 * directly. A last benchmark fingerprints one long text run.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"

namespace {

using namespace teskar;

std::vector<CanvasCommand> keyedList() {
  std::vector<CanvasCommand> list(kDisplayListCommandCapacity);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].kind = CanvasCommandKind::fill_rect;
    // Ids run 19, 35, 51 and so on: distinct, never zero, and all with the same low four bits, so
    // an index cannot spread them by those bits alone.
    list[i].diff_id = (i + 1) * 16 + 3;
  }
  return list;
}

// Index a full list, then look every id up.
void BM_DiffIdIndex(benchmark::State& state) {
  const auto list = keyedList();
  DiffIdIndex& index = diffIdScratch().new_list;
  for (auto _ : state) {
    (void)buildDiffIdIndex(list, index);
    std::size_t found = 0;
    // An id that is not found adds 0 instead of failing, so this loop does not check the index for
    // correctness.
    for (const CanvasCommand& c : list) found += findDiffId(list, index, c.diff_id).value_or(0);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DiffIdIndex);

void BM_DiffIdUnorderedMap(benchmark::State& state) {
  const auto list = keyedList();
  std::unordered_map<std::uint64_t, std::size_t> index;
  for (auto _ : state) {
    // Clearing destroys the previous pass's nodes, so every iteration pays for all the insertions
    // again, as the index above is rebuilt each time.
    index.clear();
    for (std::size_t i = 0; i < list.size(); ++i) index.emplace(list[i].diff_id, i);
    std::size_t found = 0;
    // The unchecked dereference relies on every id having been inserted from this same list just
    // before.
    for (const CanvasCommand& c : list) found += index.find(c.diff_id)->second;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DiffIdUnorderedMap);

// A full list whose commands fill all four arenas.
struct FullList {
  std::string text = std::string(kDisplayListTextBytes, 't');
  std::vector<TextGlyph> glyphs = std::vector<TextGlyph>(kDisplayListGlyphCapacity);
  std::vector<PathElement> elements = std::vector<PathElement>(kDisplayListPathElementCapacity);
  std::vector<GradientStop> stops = std::vector<GradientStop>(kDisplayListGradientStopCapacity);
  std::vector<CanvasCommand> commands = std::vector<CanvasCommand>(kDisplayListCommandCapacity);

  FullList() {
    for (CanvasCommand& c : commands) c.kind = CanvasCommandKind::fill_rect;
    commands[0].kind = CanvasCommandKind::draw_text;
    // The command views the string held by this struct, so the struct must outlive its commands,
    // and a copy's commands would still refer to the source's text.
    commands[0].text.text = text;
    commands[0].text.glyphs = glyphs;
    commands[1].kind = CanvasCommandKind::fill_path;
    commands[1].elements = elements;
    // This command stays a fill_rect; its gradient paint is what brings in the stops.
    commands[2].paint.kind = PaintKind::linear_gradient;
    commands[2].paint.gradient.stops = stops;
  }
};

void BM_CopyCanvasDisplayList(benchmark::State& state) {
  const FullList full;
  auto list = std::make_unique<RetainedDisplayList>();
  for (auto _ : state) {
    (void)copyCanvasDisplayList(*list, full.commands);
    benchmark::DoNotOptimize(list->revision);
  }
}
BENCHMARK(BM_CopyCanvasDisplayList);

// The same bytes moved with memcpy: commands, text, glyphs, elements, stops.
void BM_MemcpyDisplayListBytes(benchmark::State& state) {
  const FullList full;
  auto list = std::make_unique<RetainedDisplayList>();
  for (auto _ : state) {
    // The length comes from the destination array, so the source vector must hold at least that
    // many bytes. Only raw bytes move: the copied commands still refer to the buffers in `full`,
    // and no counts are set.
    std::memcpy(static_cast<void*>(list->commands), full.commands.data(), sizeof list->commands);
    std::memcpy(list->arenas.text.items, full.text.data(), full.text.size());
    std::memcpy(list->arenas.glyphs.items, full.glyphs.data(), sizeof list->arenas.glyphs.items);
    std::memcpy(list->arenas.elements.items, full.elements.data(), sizeof list->arenas.elements.items);
    std::memcpy(list->arenas.stops.items, full.stops.data(), sizeof list->arenas.stops.items);
    benchmark::DoNotOptimize(list.get());
  }
}
BENCHMARK(BM_MemcpyDisplayListBytes);

void BM_DrawTextFingerprint32KiB(benchmark::State& state) {
  // The length must match the 32768 used for the byte rate below.
  const std::string text(32768, 'x');
  CanvasCommand run;
  run.kind = CanvasCommandKind::draw_text;
  run.text.text = text;
  for (auto _ : state) benchmark::DoNotOptimize(drawTextFingerprint(run));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 32768);
}
BENCHMARK(BM_DrawTextFingerprint32KiB);

}  // namespace
