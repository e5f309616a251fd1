/*
 * Runs the probe binary in `host` mode over scripted JSON rows and compares the printed records
 * with exact text. Each test builds its rows as one string; the fixture writes them to a scratch
 * folder, feeds them to the binary through the shell and returns the printed lines, which the test
 * then filters by substring. Rows carry their own `at_ms`, so the expected times follow from the
 * script. The binary's path comes from the TESKAR_PROBE environment variable, which must be set.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/probe/probe_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using ::teskar::probe::testing::runShell;
using ::teskar::probe::testing::splitLines;

// The "spectrum" member's value when every band is 0, and the record's end.
std::string zeroSpectrum() {
  // A record carries 32 bands: the loop writes 31 zeros with commas, and the last zero closes the
  // array and the object.
  std::string out;
  for (int i = 0; i < 31; ++i) out += "0,";
  return out + "0]}";
}

// A scratch folder holding the input and the audio files of one run.
class AudioProbeRun : public testing::Test {
 protected:
  AudioProbeRun() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "teskar-audio-probe-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;
  }
  ~AudioProbeRun() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::vector<std::string> run(const std::string& input) {
    // The temporary stream closes at the end of this statement, so the rows are on disk before the
    // shell opens the file.
    std::ofstream(dir_ + "/in.jsonl") << input;
    const char* probe = std::getenv("TESKAR_PROBE");
    EXPECT_NE(probe, nullptr);
    // EXPECT_NE lets the test go on, so a null pointer is swapped for an empty name instead of
    // being handed to std::string.
    const auto result = runShell("'" + std::string(probe ? probe : "") + "' host < '" + dir_ + "/in.jsonl' 2>/dev/null");
    EXPECT_EQ(result.status, 0);
    return splitLines(result.output);
  }
  static std::vector<std::string> containing(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::string dir_;
};

TEST_F(AudioProbeRun, CallRowsAnswerAndAudioRecordsCarryTheirSpectrum) {
  // The length is passed because the ten header bytes include zeros, at which a conversion from a
  // plain literal would stop.
  std::ofstream(dir_ + "/a.mp3", std::ios::binary) << std::string("ID3\x04\0\0\0\0\0\0", 10);
  const auto lines = run(
      "{\"at_ms\":10,\"do\":\"call\",\"function\":\"audio_play\"}\n"
      "{\"at_ms\":10,\"do\":\"call\",\"function\":\"audio_load\",\"path\":\"" + dir_ + "/missing.mp3\"}\n"
      "{\"at_ms\":20,\"do\":\"call\",\"function\":\"audio_load\",\"path\":\"" + dir_ + "/a.mp3\"}\n"
      "{\"at_ms\":20,\"do\":\"call\",\"function\":\"audio_play\"}\n"
      "{\"at_ms\":30,\"do\":\"media_ready\",\"value\":3200,\"timescale\":1000}\n"
      "{\"at_ms\":30,\"do\":\"tap_feed\",\"rate\":48000,\"channels\":2,\"layout\":\"planar\","
      "\"frequency\":937.5,\"duration_ms\":100}\n"
      "{\"at_ms\":120,\"do\":\"call\",\"function\":\"audio_set_volume\",\"volume\":0.5}\n"
      "{\"at_ms\":120,\"do\":\"call\",\"function\":\"audio_pause\"}\n"
      "{\"at_ms\":130,\"do\":\"call\",\"function\":\"audio_seek\",\"position_ms\":3000}\n"
      "{\"at_ms\":130,\"do\":\"call\",\"function\":\"audio_play\"}\n"
      "{\"at_ms\":400,\"do\":\"media_end\"}\n"
      "{\"at_ms\":400,\"do\":\"call\",\"function\":\"audio_stop\"}\n");
  // The first play answers 0 because nothing is loaded yet. Loads answer in the opposite sense: 1
  // for the missing file and 0 for the existing one. The stop at 400 answers 0 because playback
  // has already ended at 330.
  EXPECT_EQ(containing(lines, "\"call\""),
            (std::vector<std::string>{
                R"({"at_ms":10,"call":"audio_play","answer":0})",
                R"({"at_ms":10,"call":"audio_load","answer":1})",
                R"({"at_ms":20,"call":"audio_load","answer":0})",
                R"({"at_ms":20,"call":"audio_play","answer":1})",
                R"({"at_ms":120,"call":"audio_set_volume","answer":1})",
                R"({"at_ms":120,"call":"audio_pause","answer":1})",
                R"({"at_ms":130,"call":"audio_seek","answer":1})",
                R"({"at_ms":130,"call":"audio_play","answer":1})",
                R"({"at_ms":400,"call":"audio_stop","answer":0})",
            }));
  const auto audio = containing(lines, "\"event\":\"audio\"");
  ASSERT_GE(audio.size(), 3u);
  // 3200 units at a timescale of 1000 are 3.2 seconds, hence the duration of 3200 ms.
  EXPECT_EQ(audio.front(), R"({"at_ms":30,"event":"audio","audio_kind":0,"position_ms":0,"duration_ms":3200,)"
                           R"("playing":1,"buffering":0,"spectrum":[)" + zeroSpectrum());
  const auto spectra = containing(lines, "\"audio_kind\":4");
  ASSERT_FALSE(spectra.empty());
  // Only the leading bands are compared: the 937.5 Hz tone shows in two neighbouring bands with 0
  // on both sides.
  EXPECT_NE(spectra.front().find(R"("spectrum":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,229,255,0,)"), std::string::npos)
      << spectra.front();
  // The seek leaves 3200 - 3000 = 200 ms to play from 130, so the end falls at 330. As the last
  // audio record, it also shows that the `media_end` and the stop at 400 add none.
  EXPECT_EQ(audio.back(), R"({"at_ms":330,"event":"audio","audio_kind":2,"position_ms":3200,"duration_ms":3200,)"
                          R"("playing":0,"buffering":0,"spectrum":[)" + zeroSpectrum());
}

// A channel count the tone cannot have is refused with a clear error, and
// the run goes on: later rows still feed the tap.
TEST_F(AudioProbeRun, ATapFeedWithoutAUsableChannelCountFails) {
  std::ofstream(dir_ + "/a.mp3", std::ios::binary) << std::string("ID3\x04\0\0\0\0\0\0", 10);
  std::string input = "{\"at_ms\":10,\"do\":\"call\",\"function\":\"audio_load\",\"path\":\"" + dir_ + "/a.mp3\"}\n"
                      "{\"at_ms\":10,\"do\":\"call\",\"function\":\"audio_play\"}\n"
                      "{\"at_ms\":20,\"do\":\"media_ready\",\"value\":3200,\"timescale\":1000}\n";
  // A negative count, zero, a fraction, one more than the accepted 64, and two magnitudes far out
  // of range, the last too large for any integer type.
  for (const char* channels : {"-1", "0", "1.5", "65", "1e9", "-1e300"}) {
    input += std::string("{\"at_ms\":30,\"do\":\"tap_feed\",\"channels\":") + channels + ",\"duration_ms\":50}\n";
  }
  input += "{\"at_ms\":40,\"do\":\"tap_feed\",\"channels\":64,\"frequency\":937.5,\"duration_ms\":100}\n";
  const auto lines = run(input);
  EXPECT_EQ(containing(lines, "failed"), std::vector<std::string>(6, R"({"failed":"InvalidAudioOptions"})"));
  // The 64 channels of one sine mix down to that sine.
  EXPECT_FALSE(containing(lines, R"("spectrum":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,229,255,0,)").empty());
}

// The answer brings 60 bytes where 100 were expected, so the task itself completes but neither the
// cache file nor its `.part` file may remain. The short download prints no audio record of its
// own; the only one comes from `media_fail` at 30.
TEST_F(AudioProbeRun, AFailedCacheDownloadLeavesNoFile) {
  const std::string cache = dir_ + "/cache/b.mp3";
  const auto lines = run(
      "{\"at_ms\":10,\"do\":\"call\",\"function\":\"audio_load_url\",\"url\":\"https://example.com/b.mp3\","
      "\"cache_path\":\"" + cache + "\",\"expected_bytes\":100}\n"
      "{\"at_ms\":20,\"do\":\"download_answer\",\"status\":200,\"size\":60}\n"
      "{\"at_ms\":30,\"do\":\"media_fail\"}\n");
  EXPECT_EQ(containing(lines, "\"call\""),
            std::vector<std::string>{R"({"at_ms":10,"call":"audio_load_url","answer":0})"});
  EXPECT_EQ(containing(lines, "\"audio_kind\""),
            std::vector<std::string>{R"({"at_ms":30,"event":"audio","audio_kind":3,"position_ms":0,"duration_ms":0,)"
                                     R"("playing":0,"buffering":0,"spectrum":[)" + zeroSpectrum()});
  EXPECT_EQ(containing(lines, "\"download\""),
            std::vector<std::string>{
                R"({"observe":"download","url":"https://example.com/b.mp3","state":"completed","cancelled":false})"});
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_FALSE(fs::exists(cache + ".part"));
}

}  // namespace
