#include "teskar/host/macos/stand_in/media.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include "teskar/host/macos/stand_in/url_session.hpp"
#include "teskar/host/macos/stand_in/vector_dsp.hpp"

namespace teskar::stand_in {
namespace {

// The packed transform against a plain DFT computed in double: realp[0] and
// imagp[0] hold 2·X[0] and 2·X[N/2], the other slots 2·X[k].
TEST(StandInFft, PackedRealTransformIsTwiceThePlainDft) {
  // One set-up made for 2^11 samples serves all the smaller sizes below as well.
  FftSetup* setup = createFftSetup(11, kFftRadix2);
  ASSERT_NE(setup, nullptr);
  // The fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (std::uint32_t log2n : {1u, 2u, 3u, 6u, 11u}) {
    const std::size_t n = std::size_t{1} << log2n;
    std::vector<float> x(n);
    for (float& v : x) v = sample(random);
    std::vector<float> re(n / 2), im(n / 2);
    SplitComplex split{re.data(), im.data()};
    // Packs the n real samples into n / 2 complex slots, the layout that the in-place transform
    // works on.
    ctoz(x.data(), split, n / 2);
    fftZrip(setup, split, log2n, kFftDirectionForward);
    auto dft = [&](std::size_t k) {
      std::complex<double> sum = 0;
      for (std::size_t t = 0; t < n; ++t) {
        sum += static_cast<double>(x[t]) * std::polar(1.0, -2.0 * std::numbers::pi * double(k * t) / double(n));
      }
      return 2.0 * sum;
    };
    // Rounding error grows with the number of terms, so the tolerance does too: 0.0002 for 2
    // samples and about 0.2 for 2048.
    const double tolerance = 1e-4 * static_cast<double>(n);
    EXPECT_NEAR(re[0], dft(0).real(), tolerance) << n;
    // For real input, bins 0 and n / 2 have no imaginary part, which leaves the imaginary slot of
    // bin 0 free to carry bin n / 2. With n = 2 these are the only bins, and the loop below does
    // not run.
    EXPECT_NEAR(im[0], dft(n / 2).real(), tolerance) << n;
    for (std::size_t k = 1; k < n / 2; ++k) {
      const std::complex<double> expected = dft(k);
      EXPECT_NEAR(re[k], expected.real(), tolerance) << n << " bin " << k;
      EXPECT_NEAR(im[k], expected.imag(), tolerance) << n << " bin " << k;
    }
  }
  destroyFftSetup(setup);
}

TEST(StandInFft, SetUpsCanBeMadeToFailAndAreCounted) {
  // The count is shared beyond this test, so the checks compare against its starting value, not
  // against zero.
  const std::int64_t live = liveFftSetupCount();
  EXPECT_EQ(createFftSetup(0, kFftRadix2), nullptr);
  EXPECT_EQ(createFftSetup(kFftMaxLog2n + 1, kFftRadix2), nullptr);
  EXPECT_EQ(createFftSetup(11, 2), nullptr);
  setFftSetupCreationFails(true);
  EXPECT_EQ(createFftSetup(11, kFftRadix2), nullptr);
  // The failure switch stays on until it is turned off, so it must be reset before the next
  // creation that should succeed.
  setFftSetupCreationFails(false);
  FftSetup* setup = createFftSetup(11, kFftRadix2);
  EXPECT_EQ(liveFftSetupCount(), live + 1);
  // A transform larger than the set-up leaves the data alone.
  std::vector<float> re(2048, 1.0f), im(2048, 1.0f);
  SplitComplex split{re.data(), im.data()};
  // Size 12 means 4096 samples, or 2048 complex slots, so the buffers would be large enough even
  // if the transform did run.
  fftZrip(setup, split, 12, kFftDirectionForward);
  EXPECT_EQ(re[0], 1.0f);
  destroyFftSetup(setup);
  EXPECT_EQ(liveFftSetupCount(), live);
}

TEST(StandInPlayer, TimeFollowsTheClockOnlyWhilePlaying) {
  World world(true);
  auto asset = std::make_shared<MediaAsset>(world, "/a.mp3", true);
  auto item = std::make_shared<PlayerItem>(world, asset);
  auto player = Player::create(world, item);
  std::vector<TimeControlStatus> statuses;
  player->addTimeControlObserver([&] { statuses.push_back(player->timeControlStatus()); });
  int ends = 0;
  item->notifications().addObserver(kPlayerItemDidPlayToEndTime, [&] { ++ends; });
  // The dereference holds because currentTime returns a valid time with a non-zero time scale.
  auto ms = [&] { return *mediaTimeNs(player->currentTime()) / 1'000'000; };

  player->play();  // not ready: waits
  world.runFor(100'000'000);
  EXPECT_EQ(ms(), 0);
  // Play was called before, so readiness alone starts the clock. The 100 ms spent waiting don't
  // count: the position starts from 0 here.
  item->becomeReady(mediaTimeMake(1'000, 1'000));
  world.runFor(300'000'000);
  EXPECT_EQ(ms(), 300);
  player->setWaitingForData(true);
  world.runFor(100'000'000);
  EXPECT_EQ(ms(), 300);
  player->setWaitingForData(false);
  // The seek leaves 100 ms of the one-second item. The next 50 ms bring it to 950 ms, and the 100
  // ms after that pass the end halfway through.
  player->seekToTime(mediaTimeMake(900, 1'000), kMediaTimeZero, kMediaTimeZero);
  world.runFor(50'000'000);
  EXPECT_EQ(ms(), 950);
  EXPECT_EQ(ends, 0);
  world.runFor(100'000'000);
  EXPECT_EQ(ends, 1);
  // The position stays at the duration although the clock ran 50 ms further.
  EXPECT_EQ(ms(), 1000);
  EXPECT_EQ(player->rate(), 0.0f);
  using T = TimeControlStatus;
  // The seek adds no entry, since the status was playing before and after it.
  EXPECT_EQ(statuses, (std::vector<T>{T::waiting_to_play_at_specified_rate, T::playing,
                                      T::waiting_to_play_at_specified_rate, T::playing, T::paused}));
}

TEST(StandInPlayer, AudioFilesAreKnownByTheirSignature) {
  using namespace std::string_literals;
  std::error_code error;
  // mkdtemp writes the chosen name over the X characters, so the string must be modifiable.
  std::string dir = (std::filesystem::temp_directory_path(error) / "teskar-probe-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  struct Case {
    const char* name;
    std::string bytes;
    bool playable;
  };
  // The s suffix keeps the zero bytes inside a literal; without it the string would end at the
  // first one.
  const Case cases[] = {
      {"mp3 with ID3", "ID3\x04rest", true},
      {"mp3 frame", "\xff\xfb\x90\x00", true},
      {"wav", "RIFF\x10\0\0\0WAVEfmt "s, true},
      {"riff, not wave", "RIFF\x10\0\0\0AVI fmt "s, false},
      {"aiff", "FORM\0\0\0\x10" "AIFFCOMM"s, true},
      {"flac", "fLaC\0\0"s, true},
      {"ogg", "OggS\0\x02"s, true},
      {"m4a", "\0\0\0\x20" "ftypM4A "s, true},
      {"caf", "caff\0\x01"s, true},
      {"text", "hello, world\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/file";
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // probe opens it. Each case overwrites the one before.
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(prepareAudioPlayerForFile(path), c.playable) << c.name;
  }
  EXPECT_FALSE(prepareAudioPlayerForFile(dir + "/missing"));
  // A folder, a pipe without a writer and a device are refused at once.
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a probe that did so
  // would hang here instead of failing.
  for (const std::string& path : {dir, dir + "/pipe", std::string("/dev/zero")}) {
    EXPECT_FALSE(prepareAudioPlayerForFile(path)) << path;
  }
  std::filesystem::remove_all(dir, error);
}

TEST(StandInUrlSession, TasksCompleteFromTheScriptOrByCancelling) {
  World world(true);
  UrlSession& session = world.urlSession();
  struct Completion {
    std::string bytes;
    UrlResponse response;
    int error = 0;
  };
  std::vector<Completion> completions;
  auto completion = [&](const std::string& location, const UrlResponse& response, int error) {
    Completion c{{}, response, error};
    // The cancelled task reports no location, so there is a file to read only for the answered
    // one. It is read inside the callback, while the location is being handed over.
    if (!location.empty()) {
      std::ifstream file(location, std::ios::binary);
      c.bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    completions.push_back(c);
  };
  auto first = session.downloadTask("https://example.com/a", completion);
  auto second = session.downloadTask("https://example.com/b", completion);
  EXPECT_FALSE(session.answerNext(200, "x", 0));  // nothing resumed yet
  first->resume();
  second->resume();
  second->cancel();
  // The second task is cancelled, so this answer can only go to the first, and the next call finds
  // no task left to answer.
  EXPECT_TRUE(session.answerNext(404, "missing", 0));
  EXPECT_FALSE(session.answerNext(200, "x", 0));
  world.runUntilIdle();
  ASSERT_EQ(completions.size(), 2u);
  // Completions arrive in the order they were caused: the cancellation came before the answer, so
  // the second task reports first.
  EXPECT_EQ(completions[0].error, kUrlErrorCancelled);
  EXPECT_EQ(completions[1].bytes, "missing");
  EXPECT_TRUE(completions[1].response.is_http);
  EXPECT_EQ(completions[1].response.status_code, 404);
  EXPECT_TRUE(second->wasCancelled());
  EXPECT_EQ(first->state(), DownloadTask::State::completed);
}

}  // namespace
}  // namespace teskar::stand_in
