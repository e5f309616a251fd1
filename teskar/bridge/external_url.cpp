/*
 * Checks and matches web links by plain byte comparison, without parsing or normalizing them, and
 * maps feature names to platform features. The link check and the pattern match share one scheme
 * test but are independent calls: a pattern match alone does not apply the size and byte rules.
 */
#include "teskar/bridge/external_url.hpp"

namespace teskar {
namespace {

std::string_view webScheme(std::string_view text) {
  if (text.starts_with("https://")) return "https://";
  if (text.starts_with("http://")) return "http://";
  return {};
}

struct FeatureAlias {
  std::string_view alias;
  PlatformFeature feature;
};

constexpr FeatureAlias kFeatureAliases[] = {
    {"mainWebView", PlatformFeature::main_webview},
    {"childWebViews", PlatformFeature::child_webviews},
    {"nativeViews", PlatformFeature::native_views},
    {"nativeControlCommands", PlatformFeature::native_control_commands},
    {"clipboardText", PlatformFeature::clipboard_text},
    {"clipboardRichData", PlatformFeature::clipboard_rich_data},
    {"openUrl", PlatformFeature::open_url},
    {"revealPath", PlatformFeature::reveal_path},
    {"recentDocuments", PlatformFeature::recent_documents},
    {"fileDrops", PlatformFeature::file_drops},
    {"appActivationEvents", PlatformFeature::app_activation_events},
    {"gpuSurfaces", PlatformFeature::gpu_surfaces},
};

}  // namespace

Status checkExternalUrl(std::string_view url) {
  if (url.empty()) return fail(Error::InvalidExternalUrl);
  if (url.size() > kExternalUrlMaxBytes) return fail(Error::ExternalUrlTooLarge);
  if (webScheme(url).empty()) return fail(Error::InvalidExternalUrl);
  for (char c : url) {
    // Where char is signed, bytes from 128 up would be negative and fail the test below without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127) return fail(Error::InvalidExternalUrl);
  }
  return {};
}

bool externalUrlPatternAllows(std::string_view pattern, std::string_view url) {
  if (pattern == "*" || pattern == url) return true;
  if (!pattern.ends_with('*')) return false;
  const auto scheme = webScheme(pattern);
  if (scheme.empty() || pattern.size() < scheme.size() + 1) return false;
  const auto between = pattern.substr(scheme.size(), pattern.size() - scheme.size() - 1);
  const auto slash = between.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  return url.starts_with(pattern.substr(0, pattern.size() - 1));
}

std::optional<PlatformFeature> bridgeFeatureFromName(std::string_view name) {
  // Platform names win over an identical alias.
  if (const auto feature = platformFeatureFromName(name)) return feature;
  for (const auto& entry : kFeatureAliases) {
    if (entry.alias == name) return entry.feature;
  }
  return std::nullopt;
}

}  // namespace teskar
