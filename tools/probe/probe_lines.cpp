/*
 * Feeds standard input line by line to a handler and prints each answer, while a helper cuts a
 * line down to its JSON object. Blank lines are skipped before the handler runs, and the helper's
 * trimming needs at least one non-blank character.
 */
#include "tools/probe/probe_lines.hpp"

#include <cstdio>
#include <iostream>

#include "teskar/runtime/json.hpp"
#include "tests/support/fake_text_measure.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {

// On success `object` is a view into `line`, so it must not outlive that text. The size limit is
// tested first, so an overlong line is never parsed.
bool operationObject(std::string_view line, std::string_view& object, std::string& error_answer) {
  constexpr std::size_t kMaxLineBytes = 1 << 20;
  if (line.size() > kMaxLineBytes) return error_answer = errorLine("line is too long"), false;
  const std::size_t first = line.find_first_not_of(" \t\r");
  const std::size_t last = line.find_last_not_of(" \t\r");
  object = line.substr(first, last - first + 1);
  if (!isSingleJsonValue(object) || object.front() != '{') {
    return error_answer = errorLine("line is not one JSON object"), false;
  }
  return true;
}

int runMeasuredLines(int argc, char** argv, std::string_view mode, MeasuredLineRunner run_line) {
  bool fake = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--fake-measure") {
      fake = true;
      continue;
    }
    std::fprintf(stderr, "usage: teskar-probe %.*s [--fake-measure] < input.jsonl\n", static_cast<int>(mode.size()),
                 mode.data());
    // Any other argument ends the run before input is read.
    return 2;
  }
  FakeTextMeasure fake_measure;
  const TextMeasureProvider provider = fake_measure.provider();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string answer = run_line(line, fake ? &provider : nullptr);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace teskar::probe
