/*
 * Runs scripted downloads in which a task goes from suspended to running and is then completed by
 * an answer or a cancel. Both end in complete, which queues a background block that writes the
 * file, calls the completion and deletes the file. The session keeps its tasks in creation order,
 * so answers go to the oldest running one.
 */
#include "teskar/host/macos/stand_in/url_session.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace teskar::stand_in {
namespace {

// A new temporary file holding `bytes`; "" when it cannot be written.
std::string writeTemporaryFile(const std::string& bytes) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::string path = (folder / "teskar-download-XXXXXX").string();
  // mkstemp replaces the X's in place, so `path` holds the real file name from here on.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  std::size_t written = 0;
  // write may take fewer bytes than it was offered, so the loop continues from where it stopped.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (written != bytes.size()) {
    std::filesystem::remove(path, error);
    return {};
  }
  return path;
}

}  // namespace

void DownloadTask::resume() {
  State expected = State::suspended;
  // Only a suspended task can start, so a repeated resume does nothing.
  if (!state_.compare_exchange_strong(expected, State::running)) return;
  if (!world_.isVirtual()) complete(UrlResponse{}, {}, kUrlErrorNotConnectedToInternet);
}

void DownloadTask::cancel() {
  State expected = State::running;
  if (!state_.compare_exchange_strong(expected, State::canceling)) {
    // The failed exchange overwrote `expected` with the actual state, so it is set again. A task
    // already canceling or completed is left alone.
    expected = State::suspended;
    if (!state_.compare_exchange_strong(expected, State::canceling)) return;
  }
  cancelled_ = true;
  complete(UrlResponse{}, {}, kUrlErrorCancelled);
}

void DownloadTask::complete(UrlResponse response, std::string bytes, int error) {
  state_.store(State::completed);
  // The block holds its own copy of the completion, so it does not need the task to be alive when
  // it runs.
  DownloadCompletion completion = completion_;
  world_.dispatchAsyncBackground([completion, response, bytes = std::move(bytes), error] {
    const std::string location = error == 0 ? writeTemporaryFile(bytes) : std::string();
    completion(location, response, error);
    if (!location.empty()) {
      std::error_code ignored;
      std::filesystem::remove(location, ignored);
    }
  });
}

std::shared_ptr<DownloadTask> UrlSession::downloadTask(std::string url, DownloadCompletion completion) {
  std::shared_ptr<DownloadTask> task(new DownloadTask(world_, std::move(url), std::move(completion)));
  tasks_.push_back(task);
  return task;
}

bool UrlSession::answerNext(int http_status, std::string_view bytes, int error) {
  for (const auto& task : tasks_) {
    if (task->state() != DownloadTask::State::running) continue;
    task->complete(UrlResponse{http_status != 0, http_status}, std::string(bytes), error);
    return true;
  }
  return false;
}

UrlSession& World::urlSession() {
  if (!url_session_) url_session_ = std::make_shared<UrlSession>(*this);
  return *url_session_;
}

}  // namespace teskar::stand_in
