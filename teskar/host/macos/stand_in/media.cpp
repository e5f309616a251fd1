/*
 * Simulates media playback without decoding any sound: a player's position is arithmetic on the
 * world's clock, and samples enter only when a tap is fed. Play, pause, stalls, readiness and
 * finite seeks lead to Player::refresh, which derives the time-control status, starts or freezes
 * the position and re-arms the end timer. That timer leads to reachEnd, which sets the rate to
 * zero and calls refresh again. An item points back to its player with a raw pointer that create
 * sets and the player's destructor clears. Feeding goes from the item's mix to a short-lived
 * thread, where the process callback pulls source samples through processingTapGetSourceAudio.
 */
#include "teskar/host/macos/stand_in/media.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "teskar/host/macos/stand_in/file_bytes.hpp"

namespace teskar::stand_in {

std::optional<std::int64_t> mediaTimeNs(const MediaTime& time) {
  constexpr std::uint32_t kNotFinite =
      kMediaTimeFlagPositiveInfinity | kMediaTimeFlagNegativeInfinity | kMediaTimeFlagIndefinite;
  if (!(time.flags & kMediaTimeFlagValid) || (time.flags & kNotFinite) || time.timescale == 0) return std::nullopt;
  // The product needs 128 bits: at a nanosecond time scale, value times a billion leaves the
  // 64-bit range after about 9.2 seconds. A value of 900 at time scale 1000 gives 900'000'000.
  const __int128 ns = static_cast<__int128>(time.value) * 1'000'000'000 / time.timescale;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Results out of range saturate instead of wrapping. The lower limit is -kMax, not the type's
  // minimum, so a result can be negated without overflow.
  if (ns > kMax) return kMax;
  if (ns < -kMax) return -kMax;
  return static_cast<std::int64_t>(ns);
}

// --- Processing taps ----------------------------------------------------------------

int createProcessingTap(const ProcessingTapCallbacks& callbacks, std::uint32_t flags, TapRef* tap_out) {
  if (!tap_out || callbacks.version != kProcessingTapCallbacksVersion0 || !callbacks.process) {
    return kAudioStatusParameterError;
  }
  // Shifting the post-effects bit onto the pre-effects bit makes the two comparable: flags 0 give
  // 0 == 0 and flags 3 give 1 == 1, both refused, while 1 and 2 pass.
  if ((flags & kProcessingTapCreationFlagPreEffects) == (flags & kProcessingTapCreationFlagPostEffects) >> 1) {
    return kAudioStatusParameterError;  // exactly one of pre- and post-effects
  }
  TapRef tap(new ProcessingTap);
  tap->callbacks_ = callbacks;
  tap->flags_ = flags;
  // Init receives the address of the tap's storage slot, so what it writes there is what
  // processingTapStorage returns to the later callbacks. Callbacks and flags are set before this
  // call, and the caller's reference is filled only after it.
  if (callbacks.init) callbacks.init(tap.get(), callbacks.client_info, &tap->storage_);
  *tap_out = std::move(tap);
  return kAudioStatusNoError;
}

void* processingTapStorage(ProcessingTap* tap) { return tap ? tap->storage_ : nullptr; }

// Works only while a process callback is running, because runOnAudioThread sets the source just
// for that call; at other times the answer is a parameter error. It keeps no read position, so a
// second call within one process call copies the same frames again from the start.
int processingTapGetSourceAudio(ProcessingTap* tap, std::int64_t frame_count, AudioBufferList* buffers,
                                std::uint32_t* flags_out, std::int64_t* frames_out) {
  if (!tap || !buffers || (buffers->number_buffers > 0 && !buffers->buffers) || !tap->source_ || !tap->prepared_) {
    return kAudioStatusParameterError;
  }
  const std::uint32_t channels = tap->prepared_->channels_per_frame;
  const bool planar = (tap->prepared_->format_flags & kAudioFormatFlagIsNonInterleaved) != 0;
  // A request for more than was fed is cut to the fed frames, and a negative one becomes zero.
  const std::int64_t frames = std::clamp<std::int64_t>(frame_count, 0, tap->source_frames_);
  for (std::uint32_t b = 0; b < buffers->number_buffers; ++b) {
    AudioBuffer& buffer = buffers->buffers[b];
    auto* out = static_cast<float*>(buffer.data);
    if (!out) continue;
    const std::uint32_t per_frame = planar ? 1 : channels;
    // Each buffer's own byte size also limits the copy: 4096 bytes of interleaved stereo hold 4096
    // / 8 = 512 frames. The count reported in frames_out ignores this limit.
    const std::int64_t fit = std::min<std::int64_t>(frames, buffer.data_byte_size / (sizeof(float) * per_frame));
    for (std::int64_t i = 0; i < fit; ++i) {
      if (planar) {
        // The source is always interleaved, so channel b of frame i sits at i * channels + b.
        // Buffers beyond the channel count are left as they were.
        if (b < channels) out[i] = tap->source_[i * channels + b];
      } else {
        std::memcpy(out + i * channels, tap->source_ + i * channels, sizeof(float) * channels);
      }
    }
  }
  if (flags_out) *flags_out = 0;
  if (frames_out) *frames_out = frames;
  return kAudioStatusNoError;
}

// Unprepare comes before finalize and runs only if a format was ever prepared, so each callback
// still finds the storage that init set up.
ProcessingTap::~ProcessingTap() {
  if (prepared_ && callbacks_.unprepare) callbacks_.unprepare(this);
  if (callbacks_.finalize) callbacks_.finalize(this);
}

int ProcessingTap::feed(const AudioStreamFormat& format, const float* interleaved, std::int64_t frames) {
  int status = kAudioStatusNoError;
  // The lambda captures the arguments and status by reference, which holds because join returns
  // only after the thread has finished with them. The caller therefore blocks for the whole
  // process callback.
  std::thread audio_thread([&] { status = runOnAudioThread(format, interleaved, frames); });
  audio_thread.join();
  return status;
}

int ProcessingTap::runOnAudioThread(const AudioStreamFormat& format, const float* interleaved, std::int64_t frames) {
  const std::uint32_t channels = format.channels_per_frame;
  if (channels == 0 || frames < 0) return kAudioStatusParameterError;
  // Sample rate, format flags and channel count decide whether the tap must be prepared again.
  // Feeding the same format twice prepares once; a change first unprepares the old format.
  const bool same = prepared_ && prepared_->sample_rate == format.sample_rate &&
                    prepared_->format_flags == format.format_flags && prepared_->channels_per_frame == channels;
  if (!same) {
    if (prepared_ && callbacks_.unprepare) callbacks_.unprepare(this);
    prepared_ = format;
    ++prepare_count_;
    if (callbacks_.prepare) callbacks_.prepare(this, 4096, &format);
  }
  // The framework's buffers, laid out as the format says.
  const bool planar = (format.format_flags & kAudioFormatFlagIsNonInterleaved) != 0;
  const std::uint32_t buffer_count = planar ? channels : 1;
  const std::uint32_t per_buffer = planar ? 1 : channels;
  // The process callback gets zeroed buffers and must fetch the source itself. For 480 stereo
  // frames that is two vectors of 480 floats when planar, or one of 960 when interleaved.
  std::vector<std::vector<float>> storage(buffer_count,
                                          std::vector<float>(static_cast<std::size_t>(frames) * per_buffer));
  std::vector<AudioBuffer> buffers(buffer_count);
  for (std::uint32_t b = 0; b < buffer_count; ++b) {
    buffers[b].number_channels = per_buffer;
    buffers[b].data_byte_size = static_cast<std::uint32_t>(storage[b].size() * sizeof(float));
    buffers[b].data = storage[b].empty() ? nullptr : storage[b].data();
  }
  AudioBufferList list{buffer_count, buffers.data()};
  source_ = interleaved;
  source_frames_ = frames;
  std::int64_t frames_out = 0;
  std::uint32_t flags_out = 0;
  const int status = callbacks_.process(this, frames, 0, &list, &frames_out, &flags_out);
  // The samples belong to feed's caller, so the pointer is dropped as soon as process returns.
  source_ = nullptr;
  source_frames_ = 0;
  return status;
}

// --- Assets ------------------------------------------------------------------------------

MediaAsset::MediaAsset(World& world, std::string location, bool is_file)
    : world_(world), location_(std::move(location)), is_file_(is_file) {}

void MediaAsset::loadTracksAsynchronously(Task completion) {
  // The status turns loading before the work is queued, and the final status is stored before the
  // completion runs, so the completion can read the result. The captured self keeps the asset
  // alive until then, which requires the asset to be owned by a shared_ptr.
  tracks_status_.store(KeyValueStatus::loading);
  std::shared_ptr<MediaAsset> self = shared_from_this();
  world_.dispatchAsyncBackground([self, completion = std::move(completion)] {
    self->tracks_status_.store(self->load_fails_ ? KeyValueStatus::failed : KeyValueStatus::loaded);
    completion();
  });
}

std::vector<AssetTrack> MediaAsset::tracksWithMediaType(std::string_view media_type) const {
  std::vector<AssetTrack> out;
  // Until loading has succeeded the list is empty, as it is for media types other than audio.
  // Track ids count from 1.
  if (tracks_status_.load() != KeyValueStatus::loaded || media_type != kMediaTypeAudio) return out;
  for (int i = 0; i < audio_tracks_; ++i) out.push_back(AssetTrack{i + 1, std::string(kMediaTypeAudio)});
  return out;
}

// Call this before loading starts: the failure choice is read when the background work runs, not
// when loading is requested. Negative track counts become zero.
void MediaAsset::setTrackLoading(int audio_tracks, bool fails) {
  audio_tracks_ = std::max(audio_tracks, 0);
  load_fails_ = fails;
}

// --- Items --------------------------------------------------------------------------------

PlayerItem::PlayerItem(World& world, std::shared_ptr<MediaAsset> asset) : world_(world), asset_(std::move(asset)) {}

PlayerItem::~PlayerItem() = default;

std::uint64_t PlayerItem::addStatusObserver(std::function<void()> block) {
  const std::uint64_t token = next_token_++;
  status_observers_[token] = std::move(block);
  return token;
}

void PlayerItem::removeStatusObserver(std::uint64_t token) { status_observers_.erase(token); }

void PlayerItem::setStatus(PlayerItemStatus status) {
  if (status_ == status) return;
  status_ = status;
  // The blocks are copied first because one of them may add or remove observers, which would
  // disturb a walk over the map. A block removed during the round is still called in that round.
  std::vector<std::function<void()>> observers;
  for (auto& [token, block] : status_observers_) observers.push_back(block);
  for (auto& block : observers) block();
}

void PlayerItem::becomeReady(MediaTime duration) {
  if (status_ != PlayerItemStatus::unknown) return;
  // The duration is stored before the status changes, so status observers already see it. The
  // player is refreshed last, which lets one that was told to play earlier start now. An item that
  // is already ready or failed ignores the call.
  duration_ = duration;
  setStatus(PlayerItemStatus::ready_to_play);
  if (player_) player_->refresh();
}

void PlayerItem::fail() {
  if (status_ == PlayerItemStatus::ready_to_play) {
    notifications_.post(kPlayerItemFailedToPlayToEndTime);
  } else if (status_ == PlayerItemStatus::unknown) {
    setStatus(PlayerItemStatus::failed);
  }
}

bool PlayerItem::feedTap(const AudioStreamFormat& format, const float* interleaved, std::int64_t frames) {
  if (!audio_mix_) return false;
  for (const AudioMixInputParameters& parameters : audio_mix_->input_parameters) {
    // Only the first input that carries a tap is fed. The local reference keeps that tap alive
    // during its callbacks, and true means a tap was found, whatever status its process returned.
    if (TapRef tap = parameters.audio_tap_processor) {
      tap->feed(format, interleaved, frames);
      return true;
    }
  }
  return false;
}

// --- Player --------------------------------------------------------------------------------

std::shared_ptr<Player> Player::create(World& world, std::shared_ptr<PlayerItem> item) {
  std::shared_ptr<Player> player(new Player(world, std::move(item)));
  if (player->item_) {
    player->item_->player_ = player.get();
    if (!world.isVirtual()) {
      // The program's items play silently, without an end.
      std::weak_ptr<PlayerItem> weak = player->item_;
      // Readiness arrives on a later main-queue turn, so the creator has time to add observers
      // first. The weak pointer lets the item go away before that turn.
      world.dispatchAsyncMain([weak] {
        if (auto item = weak.lock()) item->becomeReady(kMediaTimeIndefinite);
      });
    }
  }
  return player;
}

Player::~Player() {
  // The check matters when another player has since been created for the same item: the item then
  // points at that one, and this link must stay.
  if (item_ && item_->player_ == this) item_->player_ = nullptr;
}

std::optional<std::int64_t> Player::durationNs() const {
  if (!item_ || item_->status() != PlayerItemStatus::ready_to_play) return std::nullopt;
  return mediaTimeNs(item_->duration());
}

// The position is the base plus the clock time since running began, held between zero and the
// duration if one is known. With a base of 900 ms and 50 ms elapsed it is 950 ms; with 150 ms
// elapsed and a duration of 1000 ms it stays at 1000 ms.
std::int64_t Player::positionNs() const {
  std::int64_t position = base_ns_;
  if (running_since_ns_) position += static_cast<std::int64_t>(world_.nowNs() - *running_since_ns_);
  if (auto duration = durationNs()) position = std::min(position, std::max<std::int64_t>(*duration, 0));
  return std::max<std::int64_t>(position, 0);
}

MediaTime Player::currentTime() const { return mediaTimeMake(positionNs(), 1'000'000'000); }

void Player::play() {
  rate_ = 1;
  refresh();
}

void Player::pause() {
  rate_ = 0;
  refresh();
}

void Player::seekToTime(MediaTime time, MediaTime tolerance_before, MediaTime tolerance_after) {
  // Every request is recorded, even one whose time is invalid or indefinite and which therefore
  // moves nothing.
  seeks_.push_back(Seek{time, tolerance_before, tolerance_after});
  const std::optional<std::int64_t> ns = mediaTimeNs(time);
  if (!ns) return;
  base_ns_ = std::max<std::int64_t>(*ns, 0);
  if (auto duration = durationNs()) base_ns_ = std::min(base_ns_, std::max<std::int64_t>(*duration, 0));
  // While running, the start mark must move together with the base, or the time played before the
  // seek would be added to the new position. The refresh that follows re-arms the end timer for
  // the new remainder.
  if (running_since_ns_) running_since_ns_ = world_.nowNs();
  refresh();
}

std::uint64_t Player::addTimeControlObserver(std::function<void()> block) {
  const std::uint64_t token = next_token_++;
  time_control_observers_[token] = std::move(block);
  return token;
}

void Player::removeTimeControlObserver(std::uint64_t token) { time_control_observers_.erase(token); }

void Player::setWaitingForData(bool waiting) {
  waiting_for_data_ = waiting;
  refresh();
}

void Player::playToEnd() {
  // An item that isn't ready, or whose duration is indefinite, has no known end, so nothing
  // happens.
  if (durationNs()) reachEnd();
}

void Player::refresh() {
  const bool ready = item_ && item_->status() == PlayerItemStatus::ready_to_play;
  TimeControlStatus status = TimeControlStatus::paused;
  if (rate_ > 0) {
    status = ready && !waiting_for_data_ ? TimeControlStatus::playing
                                         : TimeControlStatus::waiting_to_play_at_specified_rate;
  }
  const bool running = status == TimeControlStatus::playing;
  if (running != running_since_ns_.has_value()) {
    // The position is taken while the old start mark still stands, so time already played is kept
    // on a pause or stall. Clearing the mark first would lose it.
    base_ns_ = positionNs();
    running_since_ns_.reset();
    if (running) running_since_ns_ = world_.nowNs();
  }
  // Queued timers are not cancelled; raising the generation makes every earlier one do nothing
  // when it fires. Only the timer queued by the latest refresh can end playback.
  ++end_generation_;
  if (running) {
    if (auto duration = durationNs()) {
      const std::int64_t remaining = std::max<std::int64_t>(*duration - positionNs(), 0);
      std::weak_ptr<Player> weak = weak_from_this();
      const std::uint64_t generation = end_generation_;
      world_.dispatchAfterMain(static_cast<std::uint64_t>(remaining), [weak, generation] {
        auto player = weak.lock();
        if (player && player->end_generation_ == generation) player->reachEnd();
      });
    }
  }
  if (status == time_control_) return;
  time_control_ = status;
  std::vector<std::function<void()>> observers;
  for (auto& [token, block] : time_control_observers_) observers.push_back(block);
  for (auto& block : observers) block();
}

void Player::reachEnd() {
  // Observers called below may drop the last outside reference to the player, so this one keeps it
  // alive until the end of the method.
  std::shared_ptr<Player> self = shared_from_this();
  std::shared_ptr<PlayerItem> item = item_;
  base_ns_ = positionNs();
  // The base jumps to the full duration because playToEnd can arrive in mid-play. With the start
  // mark cleared, refresh sees no change in running and leaves this base alone.
  if (auto duration = durationNs()) base_ns_ = std::max<std::int64_t>(*duration, 0);
  running_since_ns_.reset();
  // The player pauses at the item's end, then the item tells its observers.
  rate_ = 0;
  refresh();
  if (item) item->notifications().post(kPlayerItemDidPlayToEndTime);
}

// --- A test audio source ------------------------------------------------------------------------

void scheduleToneFeed(World& world, std::weak_ptr<PlayerItem> item, const ToneFeed& feed) {
  // Writing the test as a negated comparison also turns away a NaN sample rate.
  if (feed.channels == 0 || !(feed.sample_rate > 0)) return;
  // Rounds up, so 25 ms becomes three chunks, the last one 5 ms long, and a zero duration
  // schedules nothing.
  const std::uint64_t chunks = (feed.duration_ns + kToneFeedChunkNs - 1) / kToneFeedChunkNs;
  AudioStreamFormat format;
  format.sample_rate = feed.sample_rate;
  format.format_flags = kAudioFormatFlagIsFloat | (feed.planar ? kAudioFormatFlagIsNonInterleaved : 0);
  format.channels_per_frame = feed.channels;
  for (std::uint64_t i = 0; i < chunks; ++i) {
    world.dispatchAfterMain(i * kToneFeedChunkNs, [item, feed, format, i] {
      auto target = item.lock();
      if (!target) return;
      // Frames [first, last) of the tone: those due by the chunk's end.
      auto frame_at = [&](std::uint64_t chunk) {
        // Chunk limits come from the total elapsed time, not from a fixed chunk size, so rounding
        // never adds up. At 22'050 Hz the limits are 0, 220 and 441, which gives chunks of 220 and
        // 221 frames.
        const std::uint64_t ns = std::min(chunk * kToneFeedChunkNs, feed.duration_ns);
        return static_cast<std::int64_t>(feed.sample_rate * static_cast<double>(ns) / 1e9);
      };
      const std::int64_t first = frame_at(i);
      const std::int64_t last = frame_at(i + 1);
      std::vector<float> samples(static_cast<std::size_t>(last - first) * feed.channels);
      for (std::int64_t f = first; f < last; ++f) {
        // The phase uses the frame's index in the whole tone, so the wave runs on without a jump
        // between chunks.
        const double phase = 2.0 * std::numbers::pi * feed.frequency_hz * static_cast<double>(f) / feed.sample_rate;
        const auto value = static_cast<float>(feed.amplitude * std::sin(phase));
        for (std::uint32_t c = 0; c < feed.channels; ++c) {
          samples[static_cast<std::size_t>(f - first) * feed.channels + c] = value;
        }
      }
      target->feedTap(format, samples.data(), last - first);
    });
  }
}

// --- File probe -------------------------------------------------------------------------------

bool prepareAudioPlayerForFile(const std::string& path) {
  // Twelve bytes are enough for the longest check, a four-byte tag at offset 8.
  unsigned char head[12] = {};
  const std::optional<std::size_t> read = readFileHead(path, head);
  if (!read) return false;
  const std::size_t n = *read;
  auto at = [&](std::size_t offset, std::string_view tag) {
    // The length check stops a short file from being compared against the zeros that fill the rest
    // of the head.
    return n >= offset + tag.size() && std::memcmp(head + offset, tag.data(), tag.size()) == 0;
  };
  struct Signature {
    std::size_t offset;
    std::string_view tag;
    std::size_t second_offset;
    std::string_view second_tag;
  };
  static constexpr Signature kSignatures[] = {
      {0, "ID3", 0, ""},  {0, "fLaC", 0, ""},     {0, "OggS", 0, ""},     {0, "caff", 0, ""},
      {4, "ftyp", 0, ""}, {0, "RIFF", 8, "WAVE"}, {0, "FORM", 8, "AIFF"}, {0, "FORM", 8, "AIFC"},
  };
  for (const Signature& s : kSignatures) {
    // RIFF and FORM are general containers, so the type at offset 8 must match as well: a RIFF
    // file holding AVI is refused.
    if (at(s.offset, s.tag) && (s.second_tag.empty() || at(s.second_offset, s.second_tag))) return true;
  }
  // An MPEG audio frame (MP3) or an ADTS AAC frame: eleven sync bits.
  return n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

}  // namespace teskar::stand_in
