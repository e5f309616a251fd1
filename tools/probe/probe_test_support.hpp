#pragma once

// Helpers of the probe's tests, which run the built probe as a child process.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace teskar::probe::testing {

struct ShellRun {
  bool started = false;  // the shell could be started
  int status = -1;       // as pclose reports it; -1 when not started
  std::string output;    // everything written to standard output
};

// Runs `command` through the shell and collects its standard output.
inline ShellRun runShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  run.started = true;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The whole file, or "" when it cannot be read.
inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace teskar::probe::testing
