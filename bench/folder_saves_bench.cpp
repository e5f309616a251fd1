// Saves in a folder that holds many other files, as a Documents folder
// does, against the same saves in an empty folder: after the first save of
// a run in the folder (left out here), which looks through it for what
// killed saves left, a save costs the same whatever the folder holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/base64.hpp"
#include "app/document_commands.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/window_state.hpp"
#include "tests/support/disk_files.hpp"

namespace {

// Puts `count` empty files into `folder`.
void fillFolder(const std::string& folder, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string name = folder + "/photo-" + std::to_string(i) + ".jpg";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

// Times the saves after the first, which is left out; `save` answers
// whether it succeeded.
template <class Save>
void timeSavesAfterTheFirst(benchmark::State& state, Save&& save) {
  if (!save()) {
    state.SkipWithError("the first save failed");
    return;
  }
  for (auto _ : state) {
    if (!save()) state.SkipWithError("a save failed");
  }
}

// A document of 12 KiB as the page sends it: begin, one base64 chunk,
// finish.
void BM_DocumentSaveInAFolder(benchmark::State& state) {
  using namespace teskar::orvalis;
  const teskar::testing::ScratchFolder folder("teskar-crowded");
  fillFolder(folder.path(), state.range(0));
  const std::string path = "\"" + folder.path() + "/notes.orvf\"";
  std::vector<std::uint8_t> bytes(12 * 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::string chunk(base64EncodedSize(bytes.size()), '\0');
  (void)encodeBase64(bytes, chunk);
  chunk = "\"" + chunk + "\"";
  std::vector<char> output(1 << 20);
  App app;
  timeSavesAfterTheFirst(state, [&] {
    return beginFile(app, path, output) && appendFile(app, chunk, output) && finishFile(app, "null", output);
  });
}
BENCHMARK(BM_DocumentSaveInAFolder)->Arg(0)->Arg(50000)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A window's frame saved to "windows.zon" in the folder, alternating
// between two windows.
void BM_WindowStateSaveInAFolder(benchmark::State& state) {
  using namespace teskar;
  const testing::ScratchFolder folder("teskar-crowded");
  fillFolder(folder.path(), state.range(0));
  WindowStateSettings settings;
  settings.file_system = &posixFileSystem();
  settings.enabled = true;
  (void)settings.directory.assign(folder.path(), Error::NoSpaceLeft);
  (void)settings.path.assign(folder.path() + "/windows.zon", Error::NoSpaceLeft);
  int saves = 0;
  timeSavesAfterTheFirst(state, [&] {
    ++saves;
    const WindowStateRecord record{static_cast<std::uint64_t>(1 + saves % 2), saves % 2 ? "main" : "inspector",
                                   "Orvalis Duvuduz", static_cast<float>(saves), 0, 1360, 860, 2, true, true,
                                   false, false};
    return saveWindowState(settings, record).has_value();
  });
}
BENCHMARK(BM_WindowStateSaveInAFolder)->Arg(0)->Arg(50000)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
