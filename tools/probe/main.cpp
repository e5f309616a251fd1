#include <cstdio>
#include <cstring>

// teskar-probe: drives the system from JSON lines on standard input and prints
// what it does as JSON lines. Each mode is a sub-command.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: teskar-probe <mode>\n");
    return 2;
  }
  std::fprintf(stderr, "teskar-probe: unknown mode %s\n", argv[1]);
  return 2;
}
