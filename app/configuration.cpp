#include "app/configuration.hpp"

namespace teskar::orvalis {
namespace {

constexpr std::size_t kMaxCommandIdBytes = 128;
constexpr std::size_t kMaxCommandTitleBytes = 128;

Status checkCommandItem(const CommandListItem& item) {
  if (item.id.empty() || item.id.size() > kMaxCommandIdBytes) return fail(Error::InvalidCommand);
  if (item.id == "." || item.id == "..") return fail(Error::InvalidName);
  if (item.id.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) return fail(Error::InvalidName);
  if (item.id.find_first_of("\t\n\r") != std::string_view::npos) return fail(Error::InvalidCommand);
  if (item.title.size() > kMaxCommandTitleBytes || item.title.find('\0') != std::string_view::npos) {
    return fail(Error::InvalidName);
  }
  return {};
}

}  // namespace

MainContentSource mainContentSource(const App& app, std::string_view frontend_url) {
  if (!frontend_url.empty()) {
    MainContentSource source;
    source.kind = MainContentSource::Kind::url;
    source.url = frontend_url;
    return source;
  }
  return {.kind = MainContentSource::Kind::assets,
          .url = kAssetUrl,
          .asset_root = app.asset_root.view(),
          .entry = kAssetEntry,
          .origin = kAssetOrigin,
          .spa_fallback = true};
}

Status checkCommandList(std::span<const CommandListItem> items) {
  if (items.size() > kCommandListCapacity) return fail(Error::InvalidCommand);
  for (std::size_t i = 0; i < items.size(); ++i) {
    TRY(checkCommandItem(items[i]));
    // Quadratic, but over at most 256 entries once at start-up.
    for (std::size_t j = 0; j < i; ++j) {
      if (items[j].id == items[i].id) return fail(Error::DuplicateCommand);
    }
  }
  return {};
}

}  // namespace teskar::orvalis
