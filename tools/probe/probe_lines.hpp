#pragma once

// The loop of the probe modes whose lines are direct operations: options
// `[--fake-measure]`, one answer line per non-blank input line.
#include <string>
#include <string_view>

#include "teskar/text/model/text_measure_provider.hpp"

namespace teskar::probe {

// Answers one input line; `provider` is the test fake with --fake-measure,
// else none.
using MeasuredLineRunner = std::string (*)(std::string_view line, const TextMeasureProvider* provider);

// The one JSON object an operation line holds, blanks around it trimmed;
// else none, with the error answer in `error_answer`.
bool operationObject(std::string_view line, std::string_view& object, std::string& error_answer);

int runMeasuredLines(int argc, char** argv, std::string_view mode, MeasuredLineRunner run_line);

}  // namespace teskar::probe
