#pragma once

// The stand-in's login keychain: generic-password items keyed by (service,
// account), kept in this process's memory only. Nothing here writes a secret
// anywhere: no file, no log, no standard error. Secrets are wiped from memory
// when an item is replaced or removed and when the keychain goes away.
//
// Calls answer the platform's status codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskar::stand_in {

inline constexpr int kSecSuccess = 0;
inline constexpr int kSecParam = -50;
inline constexpr int kSecAllocate = -108;
inline constexpr int kSecAuthFailed = -25293;
inline constexpr int kSecDuplicateItem = -25299;
inline constexpr int kSecItemNotFound = -25300;

// The item-call kinds a status can be injected for.
enum class KeychainCall : std::uint8_t { update, add, copy_matching, remove };

// Base query of a generic password: exactly this service and account.
struct GenericPasswordQuery {
  std::string_view service;
  std::string_view account;
};

class Keychain {
 public:
  static constexpr std::size_t kMaxItems = 4096;
  static constexpr std::size_t kMaxSecretBytes = 1u << 20;

  Keychain() = default;
  ~Keychain();
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // Host face (the item calls): replace the data of the matching item; add a
  // new item (a duplicate is refused); copy the matching item's data into
  // `data`; delete the matching item.
  int update(GenericPasswordQuery query, std::string_view data);
  int add(GenericPasswordQuery query, std::string_view data);
  int copyMatching(GenericPasswordQuery query, std::string& data) const;
  int remove(GenericPasswordQuery query);

  // Inject face: the next call of `kind` answers `status` and does nothing
  // else. One pending status per kind; a later injection replaces it.
  void injectStatus(KeychainCall kind, int status);

  // Observe face: service, account and secret length of every item in the
  // order they were added. Secrets are never shown.
  struct ItemSummary {
    std::string service;
    std::string account;
    std::size_t secret_length = 0;
  };
  std::vector<ItemSummary> items() const;
  // True when the item's secret equals `secret` (tests compare, never read).
  bool holds(GenericPasswordQuery query, std::string_view secret) const;

 private:
  struct Item {
    std::string service;
    std::string account;
    std::string secret;
  };

  std::optional<int> takeInjected(KeychainCall kind) const;
  std::vector<Item>::iterator find(GenericPasswordQuery query);
  std::vector<Item>::const_iterator find(GenericPasswordQuery query) const;

  std::vector<Item> items_;
  mutable std::optional<int> injected_[4];
};

// Overwrites the bytes of `secret` with zeros, then empties it.
void wipeSecret(std::string& secret);

}  // namespace teskar::stand_in
