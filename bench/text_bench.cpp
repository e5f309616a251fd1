// Canvas text engine: measurement, the advance cache, line breaking, glyph
// outlines, and the emitting of long texts in editable fields.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "teskar/text/font_face.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_spans.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "tests/support/command_text.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

// Words of 2 to 9 letters separated by single spaces, `bytes` long.
std::string paragraph(std::size_t bytes) {
  std::string text;
  for (std::size_t word = 0; text.size() < bytes; ++word) {
    if (!text.empty()) text += ' ';
    text.append(2 + word % 8, static_cast<char>('a' + word % 26));
  }
  text.resize(bytes);
  return text;
}

std::string cjk(std::size_t characters) {
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) text += "\xE4\xB8\x80";
  return text;
}

void BM_MeasureWidthAscii(benchmark::State& state) {
  const std::string text = paragraph(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(measureTextWidthForFont(nullptr, 1, text, 13));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MeasureWidthAscii)->Arg(64)->Arg(2048);

void BM_MeasureWidthCjk(benchmark::State& state) {
  const std::string text = cjk(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(measureTextWidthForFont(nullptr, 1, text, 13));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_MeasureWidthCjk)->Arg(64)->Arg(682);

void BM_TextRunAdvancesHit(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  const std::string text = paragraph(std::size_t(state.range(0)));
  (void)textRunAdvances(&provider, 1, text, 13);
  for (auto _ : state) benchmark::DoNotOptimize(textRunAdvances(&provider, 1, text, 13));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TextRunAdvancesHit)->Arg(2048)->Arg(32768);

void BM_TextRunAdvancesMiss(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  const std::string text = paragraph(std::size_t(state.range(0)));
  for (auto _ : state) {
    textMeasureGeneration().fetch_add(1);  // every key goes stale
    benchmark::DoNotOptimize(textRunAdvances(&provider, 1, text, 13));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TextRunAdvancesMiss)->Arg(2048)->Arg(32768);

// The end of the first line of a paragraph 400 points wide: with advances
// from the fake provider (one lookup of the whole text), or measuring every
// prefix through the estimates (quadratic in the line's length).
void BM_NextTextLineEnd(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  const std::string text = paragraph(std::size_t(state.range(0)));
  const TextLayoutOptions options{.measure = state.range(1) != 0 ? &provider : nullptr,
                                  .max_width = 400,
                                  .wrap = TextWrap::word};
  for (auto _ : state) benchmark::DoNotOptimize(nextTextLineEnd(text, 0, 1, options, 13));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_NextTextLineEnd)->ArgsProduct({{2048, 32768}, {0, 1}})->ArgNames({"bytes", "advances"});

void BM_LayoutTextRunPlan(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  const std::string text = paragraph(std::size_t(state.range(0)));
  const TextLayoutOptions options{.measure = state.range(1) != 0 ? &provider : nullptr,
                                  .max_width = 400,
                                  .wrap = TextWrap::word};
  TextRun run;
  run.font_id = 1;
  run.text = text;
  run.options = options;
  run.has_options = 1;
  run.size = 13;
  std::vector<TextLine> lines(8192);
  for (auto _ : state) benchmark::DoNotOptimize(layoutTextRunPlan(run, options, lines));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LayoutTextRunPlan)->ArgsProduct({{2048, 32768}, {0, 1}})->ArgNames({"bytes", "advances"});

// Seconds of one measurement pass over `text` with the built-in estimates,
// the yardstick the emit times are divided by: the quickest of several
// batches, so that a busy machine disturbs it less.
double measurePassSeconds(std::string_view text, float size) {
  constexpr int kBatches = 9;
  constexpr int kPasses = 20;
  double best = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(measureTextWidthForFont(nullptr, 1, text, size));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kPasses;
    if (batch == 0 || seconds < best) best = seconds;
  }
  return best;
}

// One long text in an editable field of the default theme (no platform
// measurer), focused, with a selection over most of it; the emit time and
// the emit time over one measurement pass of the same text, which stays
// flat as the text grows when the emit is linear in its length.
void emitLongField(benchmark::State& state, WidgetKind kind, Rect frame) {
  const std::string text = paragraph(std::size_t(state.range(0)));
  WidgetNode node;
  node.kind = kind;
  node.widget_id = 5;
  node.frame = frame;
  node.text = text;
  node.focused = 1;
  node.selection_range = {{10, text.size() - 10}, true};
  CommandTarget target;
  const float size = defaultWidgetRenderTheme.body_text_size;
  const double pass = measurePassSeconds(text, size);
  double emitting = 0;
  for (auto _ : state) {
    target.reset();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(emitTextFieldWidget(*target.builder, node, defaultWidgetRenderTheme));
    emitting += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
  state.counters["emit_per_measure_pass"] = emitting / double(state.iterations()) / pass;
}

// A wrapped text area of 2000 × 2000 points.
void BM_EmitLongTextArea(benchmark::State& state) {
  emitLongField(state, WidgetKind::text_area, {0, 0, 2000, 2000});
}
BENCHMARK(BM_EmitLongTextArea)->Arg(15'000)->Arg(60'000)->ArgName("bytes")->Unit(benchmark::kMillisecond);

// An input field 1e30 points wide and tall enough to wrap: the whole text is
// one line that is walked character by character.
void BM_EmitHugeInputField(benchmark::State& state) {
  emitLongField(state, WidgetKind::input_field, {0, 0, 1e30f, 200});
}
BENCHMARK(BM_EmitHugeInputField)->Arg(15'000)->Arg(60'000)->ArgName("bytes")->Unit(benchmark::kMillisecond);

// A 600 × 400 text area holding `bytes` of U+4E2D: one long run of wide
// characters that wraps every few dozen characters.
void BM_EmitCjkTextArea(benchmark::State& state) {
  std::string text;
  while (text.size() + 3 <= std::size_t(state.range(0))) text += "\xE4\xB8\xAD";
  WidgetNode node;
  node.kind = WidgetKind::text_area;
  node.widget_id = 5;
  node.frame = {0, 0, 600, 400};
  node.text = text;
  node.focused = 1;
  CommandTarget target;
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(emitTextFieldWidget(*target.builder, node, defaultWidgetRenderTheme));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_EmitCjkTextArea)->Arg(15'000)->Arg(60'000)->ArgName("bytes")->Unit(benchmark::kMillisecond);

// Layout of a paragraph with a measurer that gives advances, below and above
// the largest run the advance cache holds whole: 400 points wide, or so wide
// that the whole text is one line walked character by character.
void BM_LayoutLongTextWithAdvances(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  const std::string text = paragraph(std::size_t(state.range(0)));
  const TextLayoutOptions options{
      .measure = &provider, .max_width = state.range(1) != 0 ? 1e30f : 400, .wrap = TextWrap::word};
  const TextRun run{.font_id = 1, .text = text, .options = options, .has_options = 1, .size = 13};
  std::vector<TextLine> lines(16384);
  for (auto _ : state) benchmark::DoNotOptimize(layoutTextRunPlan(run, options, lines));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
  state.counters["measure_calls_per_layout"] = double(fake.measure_calls) / double(state.iterations());
}
BENCHMARK(BM_LayoutLongTextWithAdvances)
    ->ArgsProduct({{15'000, 60'000}, {0, 1}})
    ->ArgNames({"bytes", "one_line"})
    ->Unit(benchmark::kMillisecond);

// Layout of a text of `bytes` in lines of 40 bytes broken only at its line
// breaks (no width to wrap at), with a measurer that gives advances: a walk
// whose line ends need no measuring, each line's width found from the
// advance cache. Linear in the text: the bytes per second stay flat from
// 2,048 bytes to 32,768.
void BM_LayoutTextOfShortLines(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  std::string text;
  while (text.size() < std::size_t(state.range(0))) text += paragraph(39) + "\n";
  text.resize(std::size_t(state.range(0)));
  const TextLayoutOptions options{.measure = &provider, .wrap = TextWrap::none};
  const TextRun run{.font_id = 1, .text = text, .options = options, .has_options = 1, .size = 13};
  std::vector<TextLine> lines(1024);
  for (auto _ : state) benchmark::DoNotOptimize(layoutTextRunPlan(run, options, lines));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LayoutTextOfShortLines)->Arg(2048)->Arg(32768)->ArgName("bytes")->Unit(benchmark::kMicrosecond);

// One span holding one word of `bytes` letters, broken into lines 400
// points wide: with the estimates (no measurer) or the fake measurer.
void BM_LayoutOneLongSpanWord(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  const std::string word(std::size_t(state.range(0)), 'm');
  const TextSpan spans[] = {{.text = word}};
  const TextSpanLayoutOptions options{.measure = state.range(1) != 0 ? &provider : nullptr,
                                      .size = 13,
                                      .max_width = 400,
                                      .wrap = TextWrap::word};
  TextSpanFragment fragments[kTextSpanFragmentLimit];
  for (auto _ : state) benchmark::DoNotOptimize(layoutTextSpansUncached(spans, options, fragments));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LayoutOneLongSpanWord)
    ->ArgsProduct({{15'000, 60'000}, {0, 1}})
    ->ArgNames({"bytes", "measurer"})
    ->Unit(benchmark::kMillisecond);

// A shaped run of untagged glyphs, two to a line: each line maps its glyphs
// to text by the proportional rule.
void BM_LayoutUntaggedGlyphLines(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0));
  std::string text;
  std::vector<TextGlyph> glyphs(count);
  for (std::size_t i = 0; i < count; ++i) {
    text += "\xC3\xA9";
    glyphs[i] = {.glyph_id = 1, .x = 10.0f * float(i), .advance = 10};
  }
  const TextLayoutOptions options{.max_width = 25, .wrap = TextWrap::character};
  const TextRun run{.font_id = 1, .text = text, .glyphs = glyphs, .options = options, .has_options = 1, .size = 10};
  std::vector<TextLine> lines(count);
  for (auto _ : state) benchmark::DoNotOptimize(layoutTextRunPlan(run, options, lines));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LayoutUntaggedGlyphLines)->Arg(1000)->Arg(8000)->ArgName("glyphs")->Unit(benchmark::kMillisecond);

void BM_GlyphOutlinesOfTheRegularFace(benchmark::State& state) {
  const Face& face = geistRegular();
  for (auto _ : state) {
    for (std::uint32_t glyph = 0; glyph < face.num_glyphs; ++glyph) {
      GlyphPath path;
      benchmark::DoNotOptimize(glyphOutlineInner(face, glyph, {.a = 0.013f, .d = -0.013f}, path, 0));
      benchmark::DoNotOptimize(path.count);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * face.num_glyphs);
}
BENCHMARK(BM_GlyphOutlinesOfTheRegularFace);

}  // namespace
}  // namespace teskar
