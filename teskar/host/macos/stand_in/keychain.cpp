/*
 * Keeps password items in memory, keyed by service and account together, and answers with Security
 * framework status codes. The calls that return a status first use up any status injected for
 * their kind, before they look at arguments or items. Adding refuses an existing pair and updating
 * refuses an absent one, so a pair is held at most once. Stored secrets are overwritten with zeros
 * before they are replaced, removed or destroyed with the store.
 */
#include "teskar/host/macos/stand_in/keychain.hpp"

#include <algorithm>
#include <atomic>

namespace teskar::stand_in {

// Volatile writes keep the compiler from dropping stores to a buffer about to be emptied. The
// clear comes last because the loop runs over the string's current size.
void wipeSecret(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  secret.clear();
}

Keychain::~Keychain() {
  for (Item& item : items_) wipeSecret(item.secret);
}

// An injected status works once: it is copied out and its slot emptied, so the next call of that
// kind runs normally.
std::optional<int> Keychain::takeInjected(KeychainCall kind) const {
  std::optional<int>& slot = injected_[static_cast<std::size_t>(kind)];
  std::optional<int> status = slot;
  slot.reset();
  return status;
}

// A second injection of the same kind before it is taken replaces the first.
void Keychain::injectStatus(KeychainCall kind, int status) { injected_[static_cast<std::size_t>(kind)] = status; }

std::vector<Keychain::Item>::iterator Keychain::find(GenericPasswordQuery query) {
  return std::find_if(items_.begin(), items_.end(), [&](const Item& item) {
    return item.service == query.service && item.account == query.account;
  });
}

std::vector<Keychain::Item>::const_iterator Keychain::find(GenericPasswordQuery query) const {
  return std::find_if(items_.begin(), items_.end(), [&](const Item& item) {
    return item.service == query.service && item.account == query.account;
  });
}

int Keychain::update(GenericPasswordQuery query, std::string_view data) {
  if (auto status = takeInjected(KeychainCall::update)) return *status;
  if (data.size() > kMaxSecretBytes) return kSecParam;
  auto item = find(query);
  if (item == items_.end()) return kSecItemNotFound;
  // Zeroing first matters when the new secret is shorter, as assigning 4 bytes over 10 need not
  // touch the old tail. `data` must therefore not view this same secret.
  wipeSecret(item->secret);
  item->secret.assign(data);
  return kSecSuccess;
}

int Keychain::add(GenericPasswordQuery query, std::string_view data) {
  if (auto status = takeInjected(KeychainCall::add)) return *status;
  if (data.size() > kMaxSecretBytes) return kSecParam;
  // Tested before capacity, so a repeated pair in a full store reports the duplicate.
  if (find(query) != items_.end()) return kSecDuplicateItem;
  if (items_.size() >= kMaxItems) return kSecAllocate;
  items_.push_back(Item{std::string(query.service), std::string(query.account), std::string(data)});
  return kSecSuccess;
}

// On any failure `data` keeps its former contents.
int Keychain::copyMatching(GenericPasswordQuery query, std::string& data) const {
  if (auto status = takeInjected(KeychainCall::copy_matching)) return *status;
  auto item = find(query);
  if (item == items_.end()) return kSecItemNotFound;
  data.assign(item->secret);
  return kSecSuccess;
}

int Keychain::remove(GenericPasswordQuery query) {
  if (auto status = takeInjected(KeychainCall::remove)) return *status;
  auto item = find(query);
  if (item == items_.end()) return kSecItemNotFound;
  wipeSecret(item->secret);
  items_.erase(item);
  return kSecSuccess;
}

std::vector<Keychain::ItemSummary> Keychain::items() const {
  std::vector<ItemSummary> out;
  out.reserve(items_.size());
  for (const Item& item : items_) out.push_back({item.service, item.account, item.secret.size()});
  return out;
}

// Leaves injected statuses untouched, and an absent item gives false even for an empty `secret`.
bool Keychain::holds(GenericPasswordQuery query, std::string_view secret) const {
  auto item = find(query);
  return item != items_.end() && item->secret == secret;
}

}  // namespace teskar::stand_in
