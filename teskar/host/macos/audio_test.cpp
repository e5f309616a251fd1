/*
 * Drives the audio calls of the host through its function table and checks both their answers and
 * the records they leave behind. Each host test calls start() first, then loads a source; playback
 * moves on only when the test plays, makes the item ready, fails or ends it, and lets time pass
 * with runFor(). Records accumulate over a test, so later checks count on from earlier ones.
 * Files, downloads and the player belong to the fixture's world, which lets a test look at the
 * effects behind an answer.
 */
#include <unistd.h>

#include "teskar/host/macos/audio_fixture.hpp"

namespace teskar {
namespace {

using stand_in::MediaTime;

// A 3.2 s duration as the media framework reports one.
constexpr MediaTime k3200Ms{3'200'000, 1'000'000, stand_in::kMediaTimeFlagValid};

// The tests tell four values apart: 0 when the source has loaded, 1 for a position update, 2 for
// the end and 3 for a failure.
int kindOf(const TeskarAppKitEvent& r) { return r.audio_kind; }

// Runs the world with the working directory moved to `dir`.
struct WorkingDirectory {
  // The old directory has to be read before the move, because the destructor returns to it. The
  // constructor only notes whether the move worked; the test asserts on `moved` before relying on
  // relative paths.
  explicit WorkingDirectory(const std::string& dir) {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer)) previous = buffer;
    moved = ::chdir(dir.c_str()) == 0;
  }
  ~WorkingDirectory() {
    if (moved) [[maybe_unused]] int ignored = ::chdir(previous.c_str());
  }
  std::string previous;
  bool moved = false;
};

// Half a millisecond is the telling case: 1/2000 s is 0.5 ms and must give 1, where rounding
// halves to even would give 0. The invalid, indefinite and infinite rows carry 5/1, which would
// read as 5000 ms if the flags were ignored. A negative time gives 0 instead of wrapping round in
// the unsigned result.
TEST(AudioTimes, MediaTimesBecomeMilliseconds) {
  using stand_in::kMediaTimeFlagValid;
  struct Case {
    const char* name;
    MediaTime time;
    std::uint64_t ms;
  };
  const Case cases[] = {
      {"3.2 s", k3200Ms, 3200},
      {"half a millisecond rounds up", {1, 2000, kMediaTimeFlagValid}, 1},
      {"1.5 ms rounds away from 0", {3, 2000, kMediaTimeFlagValid}, 2},
      {"just under a half rounds down", {4'999, 10'000'000, kMediaTimeFlagValid}, 0},
      {"negative", {-5, 1, kMediaTimeFlagValid}, 0},
      {"invalid", {5, 1, 0}, 0},
      {"indefinite", {5, 1, kMediaTimeFlagValid | stand_in::kMediaTimeFlagIndefinite}, 0},
      {"infinite", {5, 1, kMediaTimeFlagValid | stand_in::kMediaTimeFlagPositiveInfinity}, 0},
      {"time scale 0", {5, 0, kMediaTimeFlagValid}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audioMillisecondsFromSeconds(TeskarSecondsFromCMTime(c.time)), c.ms) << c.name;
  }
}

// Answer 0 means loaded, 1 that the path leads to nothing usable, and 2 that something is there
// but is not playable audio. The text file and the folder both end in .mp3, so the extension alone
// cannot decide.
TEST_F(AudioHost, FileLoadAnswersWithoutRecordsOnFailure) {
  start();
  const std::string mp3 = writeFile("song.mp3", kMp3Bytes);
  const std::string text = writeFile("x.mp3", "just some text, not audio\n");
  const std::string folder = dir + "/folder.mp3";
  std::filesystem::create_directories(folder);
  struct Case {
    std::string name;
    std::string path;
    int answer;
  };
  const Case cases[] = {
      {"missing absolute path", dir + "/missing.mp3", 1},
      {"text named .mp3", text, 2},
      {"a folder", folder, 2},
      {"empty path", "", 1},
      {"not UTF-8", std::string("\xff\xfe.mp3"), 1},
      {"an MP3 file", mp3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.path), c.answer) << c.name;
  // The MP3 row comes last in the table, so a source is loaded at this point. The null path must
  // answer 1 in spite of its length of 4, and must also drop that source; with another row last,
  // the player check below would prove less.
  EXPECT_EQ(fn.audioLoad(handle, nullptr, 4), 1);
  runFor(100);
  EXPECT_TRUE(audioRecords().empty());
  // The last load is a failure: nothing stays loaded.
  EXPECT_EQ(audio().player(), nullptr);

  ASSERT_EQ(load(mp3), 0);
  EXPECT_TRUE(audio().sourceIsLocal());
  EXPECT_FALSE(player().automaticallyWaitsToMinimizeStalling());
  EXPECT_EQ(player().rate(), 0.0f);  // loading does not start playback
  EXPECT_EQ(item().asset()->location(), mp3);
}

// The same relative name exists in the resources and in the working directory, so the asset's
// location shows which one was chosen.
TEST_F(AudioHost, RelativePathsPreferAFileInTheBundlesResources) {
  start();
  const std::string resources = dir + "/Orvalis.APP/Contents/Resources";
  // The upper-case extension still has to count as a bundle; the last step uses a path ending in
  // /bin, which does not.
  world.mainBundle().path = dir + "/Orvalis.APP";
  world.mainBundle().resource_path = resources;
  const std::string bundled = writeFile("Orvalis.APP/Contents/Resources/music/a.mp3", kMp3Bytes);
  writeFile("music/a.mp3", kMp3Bytes);
  WorkingDirectory cwd(dir);
  ASSERT_TRUE(cwd.moved);

  ASSERT_EQ(load("music/a.mp3"), 0);
  EXPECT_EQ(item().asset()->location(), bundled);

  // A folder of that name in the resources: the working directory's file.
  std::filesystem::remove(bundled);
  // With a folder in the way, the path is used as it was given, so the location is relative and
  // resolves only because the working directory was moved.
  std::filesystem::create_directories(bundled);
  ASSERT_EQ(load("music/a.mp3"), 0);
  EXPECT_EQ(item().asset()->location(), "music/a.mp3");

  // Not running from a bundle: the resources are not looked at.
  std::filesystem::remove(bundled);
  // This file exists only under the resources, so an answer of 1 shows that they were not
  // searched.
  writeFile("Orvalis.APP/Contents/Resources/music/b.mp3", kMp3Bytes);
  world.mainBundle().path = dir + "/bin";
  EXPECT_EQ(load("music/b.mp3"), 1);
}

// Answer 2 refuses the load as a whole: a bad cache path is enough even when the URL is good, and
// no download may have been started.
TEST_F(AudioHost, UrlLoadRefusesWhatDoesNotParse) {
  start();
  const std::string cache = dir + "/cache/a.mp3";
  struct Case {
    const char* name;
    std::string url;
    std::string cache;
  };
  const Case cases[] = {
      {"no scheme", "example.com/a.mp3", ""},
      {"empty", "", ""},
      {"space", "https://example.com/a b.mp3", ""},
      {"URL not UTF-8", "https://example.com/\xff", ""},
      {"cache path not UTF-8", "https://example.com/a.mp3", "\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(loadUrl(c.url, c.cache), 2) << c.name;
  EXPECT_TRUE(world.urlSession().tasks().empty());
  EXPECT_EQ(audio().player(), nullptr);

  // No cache path: the URL streams without a download.
  EXPECT_EQ(loadUrl("https://example.com/a.mp3"), 0);
  EXPECT_FALSE(audio().sourceIsLocal());
  EXPECT_TRUE(player().automaticallyWaitsToMinimizeStalling());
  EXPECT_TRUE(world.urlSession().tasks().empty());
}

// For a URL, answer 1 is a success that plays the cache file, unlike the file load, where 1 is a
// failure.
TEST_F(AudioHost, ACacheFileOfTheExpectedSizePlaysLocally) {
  start();
  const std::string cache = writeFile("cache/a.mp3", kMp3Bytes);
  ASSERT_EQ(loadUrl("https://example.com/a.mp3", cache, kMp3Bytes.size()), 1);
  EXPECT_TRUE(audio().sourceIsLocal());
  EXPECT_EQ(item().asset()->location(), cache);
  EXPECT_TRUE(world.urlSession().tasks().empty());
  fn.audioPlay(handle);
  item().becomeReady(k3200Ms);
  // A local source must not report buffering even when the player says it is waiting, so every
  // record below has 0.
  player().setWaitingForData(true);
  runFor(1000);
  const auto records = audioRecords();
  ASSERT_GE(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r.audio_buffering, 0);
}

TEST_F(AudioHost, AWrongCacheFileIsDeletedAndTheUrlStreamsWithOneDownload) {
  start();
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t expected;
  };
  // The first row is audio that is one byte short of the expected size. The second expects 0,
  // which turns the size check off, so the content itself has to rule the file out.
  const Case cases[] = {
      {"wrong size", kMp3Bytes, kMp3Bytes.size() + 1},
      {"unreadable", "not audio", 0},
  };
  std::size_t downloads = 0;
  for (const Case& c : cases) {
    const std::string cache = writeFile("cache/a.mp3", c.bytes);
    EXPECT_EQ(loadUrl("https://example.com/a.mp3", cache, c.expected), 0) << c.name;
    EXPECT_FALSE(exists(cache)) << c.name;
    EXPECT_FALSE(audio().sourceIsLocal()) << c.name;
    // Cancelled tasks stay in the list, so its size is 1 after the first load and 2 after the
    // second.
    EXPECT_EQ(world.urlSession().tasks().size(), ++downloads) << c.name;
    EXPECT_EQ(world.urlSession().tasks().back()->state(), stand_in::DownloadTask::State::running) << c.name;
  }
  // Loading again cancels the previous download.
  EXPECT_TRUE(world.urlSession().tasks().front()->wasCancelled());
}

TEST_F(AudioHost, TheCacheDownloadKeepsOnlyAWholeFile) {
  start();
  const std::string body(1000, 'a');
  struct Case {
    const char* name;
    int status;
    std::string bytes;
    int error;
    std::uint64_t expected;
    bool kept;
  };
  // An expected size of 0 accepts any length, and a status of 0 stands for a reply without HTTP.
  // The error row delivers all 1000 bytes with status 200, so only the error can reject it.
  const Case cases[] = {
      {"200 with the expected size", 200, body, 0, 1000, true},
      {"200 without an expected size", 200, body, 0, 0, true},
      {"not HTTP", 0, body, 0, 1000, true},
      {"404", 404, body, 0, 1000, false},
      {"shorter than expected", 200, body.substr(0, 600), 0, 1000, false},
      {"an error", 200, body, -1005, 1000, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new folder for each case keeps a file from an earlier row from being taken as a cache hit,
    // which would answer 1. The folders do not exist yet, so the download has to create them.
    const std::string cache = dir + "/deep/folder" + std::to_string(n++) + "/a.mp3";
    ASSERT_EQ(loadUrl("https://example.com/a.mp3", cache, c.expected), 0) << c.name;
    ASSERT_TRUE(world.urlSession().answerNext(c.status, c.bytes, c.error)) << c.name;
    runFor(10);
    EXPECT_EQ(exists(cache), c.kept) << c.name;
    // The partial file must be gone whether the download was kept or dropped.
    EXPECT_FALSE(exists(cache + ".part")) << c.name;
    if (c.kept) {
      EXPECT_EQ(std::filesystem::file_size(cache), c.bytes.size()) << c.name;
    }
  }
  EXPECT_TRUE(audioRecords().empty());  // downloads emit nothing
}

// Updates come every 500 ms of playing: 1100 ms give one loaded record and updates at 500 and
// 1000.
TEST_F(AudioHost, PlaybackReportsLoadedUpdatesAndOneEnd) {
  start();
  ASSERT_EQ(load(writeFile("a.mp3", kMp3Bytes)), 0);
  ASSERT_TRUE(fn.audioPlay(handle));
  const std::uint64_t t0 = nowMs();
  item().becomeReady(k3200Ms);
  item().becomeReady(k3200Ms);  // a second readiness changes nothing
  runFor(1100);
  auto records = audioRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(kindOf(records[0]), 0);
  EXPECT_EQ(records[0].audio_duration_ms, 3200u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(kindOf(records[i]), 1);
    EXPECT_EQ(records[i].audio_position_ms, 500 * i);
    EXPECT_EQ(records[i].audio_duration_ms, 3200u);
    EXPECT_EQ(records[i].audio_playing, 1);
    EXPECT_EQ(records[i].audio_buffering, 0);
    EXPECT_NE(records[i].timestamp_ns, 0u);
  }

  // Paused: no updates and no record of the pause itself; they resume on play.
  ASSERT_TRUE(fn.audioPause(handle));
  runFor(2000);
  EXPECT_EQ(audioRecords().size(), 3u);
  ASSERT_TRUE(fn.audioPlay(handle));
  // Playing again starts a new interval: the update comes at 1600, not at 1500 as it would if the
  // 100 ms played before the pause counted.
  runFor(500);
  records = audioRecords();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(kindOf(records[3]), 1);
  EXPECT_EQ(records[3].audio_position_ms, 1100u + 500u);

  // Seek: the next update reports the position plus the time played since.
  ASSERT_TRUE(fn.audioSeek(handle, 1500));
  ASSERT_EQ(player().seeks().size(), 1u);
  // The position travels as 1500 over a time scale of 1000, and zero tolerance on both sides asks
  // for an exact seek.
  EXPECT_EQ(player().seeks()[0].time.value, 1500);
  EXPECT_EQ(player().seeks()[0].time.timescale, 1000);
  EXPECT_EQ(player().seeks()[0].tolerance_before.value, 0);
  EXPECT_EQ(player().seeks()[0].tolerance_after.value, 0);
  runFor(500);
  records = audioRecords();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[4].audio_position_ms, 2000u);

  // The end, 1.2 s later: one ended record, then nothing.
  runFor(5000);
  records = audioRecords();
  // From 2000 the updates fall at 2500 and 3000, and the end at 3200 makes eight records. The end
  // also releases the player and stops both timers.
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(kindOf(records[5]), 1);
  EXPECT_EQ(kindOf(records[6]), 1);
  EXPECT_EQ(kindOf(records[7]), 2);
  EXPECT_EQ(records[7].audio_position_ms, 3200u);
  EXPECT_EQ(records[7].audio_duration_ms, 3200u);
  EXPECT_EQ(records[7].audio_playing, 0);
  EXPECT_EQ(audio().player(), nullptr);
  EXPECT_FALSE(audio().positionTimerRunning());
  EXPECT_FALSE(audio().spectrumTimerRunning());
  EXPECT_GT(nowMs(), t0);
}

// The three runs add up to 300 ms, less than one update interval, so each update here comes from a
// change of state and not from the timer.
TEST_F(AudioHost, AStreamWaitingForDataReportsBuffering) {
  start();
  ASSERT_EQ(loadUrl("https://example.com/live.mp3"), 0);
  EXPECT_TRUE(audio().buffering());
  ASSERT_TRUE(fn.audioPlay(handle));
  item().becomeReady(k3200Ms);  // data flows: playing
  runFor(100);
  player().setWaitingForData(true);
  runFor(100);
  player().setWaitingForData(false);
  runFor(100);
  // One loaded record; the updates follow the waiting: 0 when data flows,
  // 1 while waiting, 0 again.
  std::vector<int> buffering;
  int loaded = 0;
  for (const auto& r : audioRecords()) {
    if (kindOf(r) == 0) ++loaded;
    if (kindOf(r) == 1) buffering.push_back(r.audio_buffering);
  }
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(buffering, (std::vector<int>{0, 1, 0}));
}

TEST_F(AudioHost, ControlCallsNeedASource) {
  start();
  EXPECT_FALSE(fn.audioPlay(handle));
  EXPECT_FALSE(fn.audioPause(handle));
  EXPECT_FALSE(fn.audioStop(handle));
  EXPECT_FALSE(fn.audioSeek(handle, 10));
  EXPECT_FALSE(fn.audioSetVolume(handle, 0.5));
  // A refused play must not leave the timer running.
  EXPECT_FALSE(audio().positionTimerRunning());
  runFor(1000);
  EXPECT_TRUE(audioRecords().empty());

  ASSERT_EQ(load(writeFile("a.mp3", kMp3Bytes)), 0);
  struct Volume {
    double given;
    float set;
  };
  for (const Volume v : {Volume{0.1, 0.1f}, Volume{2.5, 2.5f}, Volume{-1, -1.0f}}) {
    EXPECT_TRUE(fn.audioSetVolume(handle, v.given));
    EXPECT_EQ(player().volume(), v.set);  // converted to f32, not clamped
  }
  EXPECT_TRUE(fn.audioStop(handle));
  // The first stop drops the source, so the second stop and the play after it are refused.
  EXPECT_FALSE(fn.audioStop(handle));
  EXPECT_FALSE(fn.audioPlay(handle));
  runFor(1000);
  EXPECT_TRUE(audioRecords().empty());
}

// The item fails before it is ready, so the record has position and duration 0 and no loaded
// record precedes it. Two further intervals pass without an update.
TEST_F(AudioHost, AFailureReportsOnceAndCancelsTheDownload) {
  start();
  const std::string cache = dir + "/cache/a.mp3";
  ASSERT_EQ(loadUrl("https://example.com/a.mp3", cache, 0), 0);
  ASSERT_TRUE(fn.audioPlay(handle));
  item().fail();
  runFor(1000);
  const auto records = audioRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(kindOf(records[0]), 3);
  EXPECT_EQ(records[0].audio_position_ms, 0u);
  EXPECT_EQ(records[0].audio_duration_ms, 0u);
  EXPECT_EQ(audio().player(), nullptr);
  EXPECT_TRUE(world.urlSession().tasks().back()->wasCancelled());

  // A failure while playing; an end keeps the download going.
  ASSERT_EQ(loadUrl("https://example.com/b.mp3", cache, 0), 0);
  fn.audioPlay(handle);
  item().becomeReady(k3200Ms);
  runFor(100);
  item().fail();
  runFor(100);
  EXPECT_EQ(kindOf(audioRecords().back()), 3);
  // The answer 0 also shows that the earlier, failed loads left no file at the shared cache path.
  ASSERT_EQ(loadUrl("https://example.com/c.mp3", cache, 0), 0);
  fn.audioPlay(handle);
  item().becomeReady(k3200Ms);
  runFor(100);
  player().playToEnd();
  runFor(100);
  EXPECT_EQ(kindOf(audioRecords().back()), 2);
  EXPECT_FALSE(world.urlSession().tasks().back()->wasCancelled());
  // The expected size was 0, so three bytes that are not audio are still kept after playback has
  // ended.
  EXPECT_TRUE(world.urlSession().answerNext(200, "abc", 0));
  runFor(10);
  EXPECT_TRUE(exists(cache));
}

TEST_F(AudioHost, HostStopTearsAudioDown) {
  start();
  ASSERT_EQ(load(writeFile("a.mp3", kMp3Bytes)), 0);
  fn.audioPlay(handle);
  item().becomeReady(k3200Ms);
  // The feed gives the spectrum something to work on; without it there might be no FFT setup whose
  // release could be checked.
  stand_in::scheduleToneFeed(world, host().audio().item(), {48'000, 1, false, 1000, 0.5f, 200'000'000});
  runFor(200);
  ASSERT_TRUE(audio().hasFftSetup());
  // The count is compared relative to this moment, so setups held elsewhere do not matter.
  const std::int64_t live = stand_in::liveFftSetupCount();
  // A weak pointer does not keep the item alive, so its expiry shows that stopping let go of the
  // last owner.
  std::weak_ptr<stand_in::PlayerItem> weak_item = host().audio().item();
  fn.stop(handle);
  EXPECT_EQ(audio().player(), nullptr);
  EXPECT_FALSE(audio().hasFftSetup());
  EXPECT_EQ(stand_in::liveFftSetupCount(), live - 1);
  EXPECT_TRUE(weak_item.expired());
  const std::size_t before = audioRecords(true).size();
  runFor(1000);
  EXPECT_EQ(audioRecords(true).size(), before);
}

}  // namespace
}  // namespace teskar
