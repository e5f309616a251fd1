#pragma once

// The "quor" URL scheme: every request is answered from one directory on
// disk, the asset root, whatever the URL's host ("quor://app" serves the
// frontend, "quor://inline" the same files). Paths that could leave the root
// are refused; a path naming no file can fall back to the entry file, for
// single-page applications. Pure functions over a file-reading interface;
// the scheme handler object calls them.
#include <cstdint>
#include <string>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar {

inline constexpr std::string_view kAssetSchemeName = "quor";
inline constexpr std::string_view kAppOrigin = "quor://app";
inline constexpr std::string_view kInlineOrigin = "quor://inline";
inline constexpr std::string_view kDefaultAssetEntry = "index.html";

// Codes of the platform's URL error domain a failed request is reported with.
inline constexpr std::int64_t kUrlErrorBadUrl = -1000;
inline constexpr std::int64_t kUrlErrorFileDoesNotExist = -1100;

// InvalidUrl gives kUrlErrorBadUrl; every other failure of
// `answerAssetRequest` (FileNotFound) gives kUrlErrorFileDoesNotExist.
std::int64_t assetSchemeErrorCode(Error error);

enum class AssetFileKind : std::uint8_t { Missing, File, Directory };

// What the scheme needs of the file system.
class AssetFiles {
 public:
  virtual ~AssetFiles() = default;
  virtual AssetFileKind kind(std::string_view path) = 0;
  // Replaces `out` with the whole file; FileNotFound when it cannot be read
  // (missing, a directory, a pipe or a device, unreadable); never waits.
  virtual Status readAll(std::string_view path, std::string& out) = 0;
};

// The local disk.
class DiskAssetFiles final : public AssetFiles {
 public:
  AssetFileKind kind(std::string_view path) override;
  Status readAll(std::string_view path, std::string& out) override;
};

// Where the running program is, for resolving a relative asset root.
struct AssetBundleLocation {
  std::string_view bundlePath;    // the main bundle's path
  std::string_view resourcePath;  // its resource directory, "" when it has none
  std::string_view workingDirectory;
};

// A handler's configuration; these values are those of a new handler.
struct AssetSchemeSettings {
  std::string rootPath;
  std::string entryPath = std::string(kDefaultAssetEntry);
  bool spaFallback = true;
};

struct AssetResponse {
  std::string path;  // the file served
  std::string_view mimeType;
  std::string data;
};

// True when the program runs from an application bundle: the bundle path's
// extension is "app", compared lower-cased.
bool runsFromApplicationBundle(std::string_view bundlePath);

// Resolves the root directory ("" or "." is the bundle's resource directory
// inside an application bundle, else the working directory; an absolute root
// is kept; a relative one is looked up beside the program or in the bundle)
// and stores entry (default "index.html") and the fallback flag.
AssetSchemeSettings configureAssetScheme(std::string_view root, std::string_view entry,
                                         bool spaFallback, const AssetBundleLocation& location,
                                         AssetFiles& files);

// Answers one request for `requestUrl` (the whole URL text): the served
// file's path, MIME type and bytes. Fails with InvalidUrl when there is no
// URL, it does not parse, or its decoded path has a "." or ".." segment, a
// backslash or a NUL byte; with FileNotFound when the file (or the fallback
// entry) cannot be read.
Result<AssetResponse> answerAssetRequest(const AssetSchemeSettings& settings,
                                         std::string_view requestUrl, AssetFiles& files);

// The path below the root that a decoded URL path names: the entry for "" and
// "/" (and for a path of slashes only), else the path without its leading
// slashes. InvalidUrl for a "." or ".." segment, a backslash or a NUL byte.
Result<std::string> assetRelativePath(std::string_view decodedPath, std::string_view entry);

// MIME type by the lower-cased extension of the last path component;
// "application/octet-stream" for an unknown extension or none.
std::string_view assetMimeType(std::string_view path);

// `component` appended to `base` with one "/" between them; runs of "/" in
// the component collapse to one and a trailing "/" is dropped.
std::string joinAssetPath(std::string_view base, std::string_view component);

// The URL a load of assets opens: origin (default "quor://app") without its
// trailing slashes, "/", entry (default "index.html") without its leading
// slashes. InvalidUrl when the result is not a URL.
Result<std::string> assetEntryUrl(std::string_view origin, std::string_view entry);

}  // namespace teskar
