#pragma once

// The stand-in's desktop services beside the workspace: the general
// pasteboard, the user-notification centre, the document controller's
// recent documents, the keychain, and modal panels and alerts; plus the
// content types known by file-name extension and file URLs.
//
// In the program these only record what happens: nothing reaches outside
// the process.
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "teskar/host/macos/stand_in/keychain.hpp"
#include "teskar/host/macos/stand_in/panels.hpp"
#include "teskar/host/macos/stand_in/pasteboard.hpp"

namespace teskar::stand_in {

class World;

// A user notification as delivered. Subtitle and informative text are absent
// unless they were set.
struct UserNotification {
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> informative_text;
};

class UserNotificationCenter {
 public:
  static constexpr std::size_t kMaxDelivered = 4096;

  // Host face.
  void deliverNotification(UserNotification notification);
  // Observe face: delivered notifications, oldest first (the oldest are
  // dropped past the limit).
  const std::deque<UserNotification>& delivered() const { return delivered_; }

 private:
  std::deque<UserNotification> delivered_;
};

class DocumentController {
 public:
  static constexpr std::size_t kMaxRecentDocuments = 10;

  // Host face: a URL noted again moves to the front; the list keeps the
  // newest `kMaxRecentDocuments`.
  void noteNewRecentDocumentURL(std::string_view url);
  void clearRecentDocuments() { recent_.clear(); }
  // Observe face: newest first.
  const std::deque<std::string>& recentDocumentURLs() const { return recent_; }

 private:
  std::deque<std::string> recent_;
};

// The content type of a file-name extension (ASCII letters compared without
// regard to case), or nothing for an extension the table does not know. The
// extension is taken as written: ".png" is not "png".
std::optional<std::string_view> contentTypeForFilenameExtension(std::string_view extension);

// A file URL for `path`; a relative path is taken against
// `working_directory`. Bytes outside a URL path's characters are
// percent-encoded.
std::string fileURLWithPath(std::string_view path, std::string_view working_directory);
// The decoded path of a file URL; nothing when the text is not a file URL or
// its path does not decode to UTF-8.
std::optional<std::string> pathOfFileURL(std::string_view url);

struct Desktop {
  explicit Desktop(World& world) : panels(world) {}

  Pasteboard general_pasteboard;
  UserNotificationCenter notification_center;
  DocumentController document_controller;
  Keychain keychain;
  ModalPanels panels;
};

}  // namespace teskar::stand_in
