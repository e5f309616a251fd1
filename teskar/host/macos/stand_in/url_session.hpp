#pragma once

// The stand-in's shared URL session: download tasks that a test answers from
// a script (HTTP status, bytes, error). An answer's bytes arrive in a
// temporary file handed to the task's completion on a background queue; the
// file is removed after the completion returns. A cancelled task completes
// with the cancelled error. In the program (the real clock) nothing reaches
// the network: every download fails as not connected.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

inline constexpr int kUrlErrorCancelled = -999;
inline constexpr int kUrlErrorNotConnectedToInternet = -1009;

struct UrlResponse {
  bool is_http = false;
  int status_code = 0;
};

// The downloaded file ("" when none), the response and the error (0: none).
using DownloadCompletion = std::function<void(const std::string& location, const UrlResponse& response, int error)>;

class DownloadTask {
 public:
  enum class State : int { suspended, running, canceling, completed };

  const std::string& url() const { return url_; }
  void resume();
  void cancel();
  State state() const { return state_.load(); }

  // Observe face.
  bool wasCancelled() const { return cancelled_; }

 private:
  friend class UrlSession;
  DownloadTask(World& world, std::string url, DownloadCompletion completion)
      : world_(world), url_(std::move(url)), completion_(std::move(completion)) {}
  // Completes on a background queue with `bytes` in a file (unless `error`).
  void complete(UrlResponse response, std::string bytes, int error);

  World& world_;
  std::string url_;
  DownloadCompletion completion_;
  std::atomic<State> state_{State::suspended};
  bool cancelled_ = false;
};

class UrlSession {
 public:
  explicit UrlSession(World& world) : world_(world) {}

  std::shared_ptr<DownloadTask> downloadTask(std::string url, DownloadCompletion completion);

  // Inject face: answers the oldest running task: `http_status` (0: a
  // response that is not HTTP), the body, and an error (0: none; with an
  // error no file arrives). False when no task is running.
  bool answerNext(int http_status, std::string_view bytes, int error);

  // Observe face: every task created, in order.
  const std::vector<std::shared_ptr<DownloadTask>>& tasks() const { return tasks_; }

 private:
  World& world_;
  std::vector<std::shared_ptr<DownloadTask>> tasks_;
};

}  // namespace teskar::stand_in
