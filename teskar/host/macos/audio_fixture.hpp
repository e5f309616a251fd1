#pragma once

// A host on the virtual clock with a scratch folder for audio files, and
// helpers to drive and read its audio. Shared by the audio tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "teskar/host/macos/audio_host.hpp"
#include "teskar/host/macos/host_fixture.hpp"

namespace teskar {

// The first bytes of an MP3 file with an ID3 tag.
inline const std::string kMp3Bytes = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + std::string(64, '\0');

struct AudioHost : testing::Test, HostFixture {
  AudioHost() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "teskar-audio-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir = pattern;
  }
  ~AudioHost() override {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }

  // Writes `bytes` at `relative` inside the scratch folder; answers the path.
  std::string writeFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(dir) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  bool exists(const std::string& path) const { return std::filesystem::exists(path); }

  // Creates the host and runs its start-up.
  void start() {
    create();
    run(10);
  }

  int load(std::string_view path) { return fn.audioLoad(handle, path.data(), path.size()); }
  int loadUrl(std::string_view url, std::string_view cache = {}, std::uint64_t expected = 0) {
    return fn.audioLoadUrl(handle, url.data(), url.size(), cache.data(), cache.size(), expected);
  }
  const TeskarAudio& audio() { return host().audio(); }
  stand_in::PlayerItem& item() { return *host().audio().item(); }
  stand_in::Player& player() { return *host().audio().player(); }

  // Kind-20 records, without the spectrum ones unless asked.
  std::vector<TeskarAppKitEvent> audioRecords(bool with_spectrum = false) const {
    std::vector<TeskarAppKitEvent> out;
    for (const RecordedEvent& e : recorder.events()) {
      if (e.kind() != TeskarAppKitEventKind::audio) continue;
      if (!with_spectrum && e.record.audio_kind == static_cast<int>(AudioEventKind::spectrum)) continue;
      out.push_back(e.record);
    }
    return out;
  }
  // The times (ms of the world clock) of the spectrum records.
  std::vector<std::uint64_t> spectrumTimesMs() const {
    std::vector<std::uint64_t> out;
    for (const RecordedEvent& e : recorder.events()) {
      if (e.kind() == TeskarAppKitEventKind::audio &&
          e.record.audio_kind == static_cast<int>(AudioEventKind::spectrum)) {
        out.push_back(e.at_ns / 1'000'000);
      }
    }
    return out;
  }
  std::uint64_t nowMs() const { return world.nowNs() / 1'000'000; }

  std::string dir;
};

}  // namespace teskar
