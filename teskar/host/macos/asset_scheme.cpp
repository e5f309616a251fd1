/*
 * Answers asset URLs with the bytes and MIME type of files below a root directory.
 * configureAssetScheme settles root, entry and fallback first; answerAssetRequest then uses those
 * settings to parse the URL, decode its path, check the segments, join them to the root and read
 * the file. File access goes through the AssetFiles passed in, with DiskAssetFiles as the version
 * that reads the disk. Failures travel as Error values, which assetSchemeErrorCode folds into two
 * URL error codes.
 */
#include "teskar/host/macos/asset_scheme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "teskar/base/ascii_text.hpp"
#include "teskar/base/byte_writer.hpp"
#include "teskar/host/macos/stand_in/url.hpp"

namespace teskar {

namespace {

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

// The extent must match the rows: too few would leave empty entries. An extension longer than five
// characters also needs a larger kMaxExtension, or assetMimeType turns it away before searching.
constexpr std::array<MimeEntry, 17> kMimeTypes = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

// Longest extension in the table; longer ones cannot match.
constexpr std::size_t kMaxExtension = 5;

// The extension of the last component, without the dot; none for a name
// that only starts with a dot.
std::string_view pathExtension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // "/x/Foo.app/" loses its last slash and gives "app"; "a.tar.gz" gives "gz"; "name." gives an
  // empty extension, treated like none.
  return name.substr(dot + 1);
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string_view stripLeadingSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

std::string_view stripTrailingSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string_view entryOrDefault(std::string_view entry) {
  return entry.empty() ? kDefaultAssetEntry : entry;
}

// A segment that would step out of (or stay on) its directory, or that holds
// a separator of another platform.
bool isRefusedSegment(std::string_view segment) {
  // Only whole segments are compared, so "a..b" and "..." pass. An empty segment passes too, and
  // joinAssetPath later drops the doubled slash.
  return segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos;
}

// An absolute root is taken as written. A relative one goes below the resources inside a bundle,
// without a look at the disk; outside a bundle the working directory is tried before the
// resources.
std::string resolveRoot(std::string_view root, const AssetBundleLocation& location,
                        AssetFiles& files) {
  const bool inBundle = runsFromApplicationBundle(location.bundlePath);
  if (root.empty() || root == ".") {
    if (inBundle && !location.resourcePath.empty()) return std::string(location.resourcePath);
    return std::string(location.workingDirectory);
  }
  if (isAbsolutePath(root)) return std::string(root);
  if (inBundle) {
    if (!location.resourcePath.empty()) return joinAssetPath(location.resourcePath, root);
    return joinAssetPath(location.workingDirectory, root);
  }
  std::string beside = joinAssetPath(location.workingDirectory, root);
  if (files.kind(beside) == AssetFileKind::Directory) return beside;
  if (!location.resourcePath.empty()) {
    std::string inResources = joinAssetPath(location.resourcePath, root);
    if (files.kind(inResources) == AssetFileKind::Directory) return inResources;
  }
  // Neither candidate is a directory: the working-directory path is still returned, and the
  // failure appears only when a file is read.
  return beside;
}

// The URL's path percent-decoded once; the path as written when it does not
// decode.
std::string decodedUrlPath(std::string_view path) {
  // Decoding never lengthens the text ("%41" is three bytes in, one out), so the input's size is
  // enough and the surplus is cut off afterwards.
  std::string decoded(path.size(), '\0');
  ByteWriter out(decoded.data(), decoded.size());
  if (!percentDecode(path, out)) return std::string(path);
  decoded.resize(out.length());
  return decoded;
}

}  // namespace

std::int64_t assetSchemeErrorCode(Error error) {
  return error == Error::InvalidUrl ? kUrlErrorBadUrl : kUrlErrorFileDoesNotExist;
}

AssetFileKind DiskAssetFiles::kind(std::string_view path) {
  const std::string terminated(path);
  struct stat info {};
  // Any failure counts as Missing, a denied permission included.
  if (::stat(terminated.c_str(), &info) != 0) return AssetFileKind::Missing;
  // File means "not a directory", so pipes and devices land here too; readAll therefore checks
  // again for a regular file.
  return S_ISDIR(info.st_mode) ? AssetFileKind::Directory : AssetFileKind::File;
}

Status DiskAssetFiles::readAll(std::string_view path, std::string& out) {
  if (kind(path) != AssetFileKind::File) return fail(Error::FileNotFound);
  const std::string terminated(path);
  // Without waiting on a pipe or a device put in the file's place; only a
  // regular file is read.
  const int fd = ::open(terminated.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Error::FileNotFound);
  struct stat opened {};
  // Asks the open descriptor, not the path, so the answer holds for the very file being read even
  // if the path has since been replaced.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return fail(Error::FileNotFound);
  }
  // Collected apart from out, which stays untouched when a read fails halfway.
  std::string data;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    // A short read is not the end; only 0 is. 150,000 bytes may arrive as 65,536, 65,536 and
    // 18,928, then 0.
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail(Error::FileNotFound);
    }
    data.append(chunk.data(), static_cast<std::size_t>(count));
  }
  ::close(fd);
  out = std::move(data);
  return {};
}

bool runsFromApplicationBundle(std::string_view bundlePath) {
  return equalsIgnoringCase(pathExtension(bundlePath), "app");
}

AssetSchemeSettings configureAssetScheme(std::string_view root, std::string_view entry,
                                         bool spaFallback, const AssetBundleLocation& location,
                                         AssetFiles& files) {
  AssetSchemeSettings settings;
  settings.rootPath = resolveRoot(root, location, files);
  settings.entryPath = std::string(entryOrDefault(entry));
  settings.spaFallback = spaFallback;
  return settings;
}

Result<std::string> assetRelativePath(std::string_view decodedPath, std::string_view entry) {
  // The system calls stop at a zero byte: "a.html\0.png" would open "a.html" but take its type
  // from ".png".
  if (decodedPath.find('\0') != std::string_view::npos) return fail(Error::InvalidUrl);
  const std::string_view rest = stripLeadingSlashes(decodedPath);
  if (rest.empty()) return std::string(entryOrDefault(entry));
  std::size_t start = 0;
  // For "a/../b" the segments start at 0, 2 and 5, and the second is refused. The last segment
  // sets start to size + 1, which ends the loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (isRefusedSegment(rest.substr(start, end - start))) return fail(Error::InvalidUrl);
    start = end + 1;
  }
  return std::string(rest);
}

Result<AssetResponse> answerAssetRequest(const AssetSchemeSettings& settings,
                                         std::string_view requestUrl, AssetFiles& files) {
  if (requestUrl.empty()) return fail(Error::InvalidUrl);
  const Url url = TRY(parseUrl(requestUrl));
  // Decoding has to come before the segment check, so that "%2e%2e" is seen as "..". A refusal
  // returns here and never reaches the fallback.
  const std::string relative = TRY(assetRelativePath(decodedUrlPath(url.path), settings.entryPath));

  AssetResponse response;
  response.path = joinAssetPath(settings.rootPath, relative);
  // A directory counts as no file. With the fallback on, "/settings/profile" gets the entry, and
  // so does a missing "/app.js".
  if (files.kind(response.path) != AssetFileKind::File && settings.spaFallback) {
    response.path = joinAssetPath(settings.rootPath, entryOrDefault(settings.entryPath));
  }
  TRY(files.readAll(response.path, response.data));
  // Taken from the final path, so a fallback answer carries the entry's type rather than that of
  // the requested name.
  response.mimeType = assetMimeType(response.path);
  return response;
}

// The returned view points at constant text, not into path, so it may outlive the argument.
std::string_view assetMimeType(std::string_view path) {
  const std::string_view extension = pathExtension(path);
  if (extension.empty() || extension.size() > kMaxExtension) return kOctetStream;
  for (const MimeEntry& entry : kMimeTypes) {
    if (equalsIgnoringCase(extension, entry.extension)) return entry.type;
  }
  return kOctetStream;
}

// Joins with single slashes and no trailing one: "/srv/app/" and "//css//site.css/" give
// "/srv/app/css/site.css". A component with a leading slash still lands below base, and a base of
// "/" stays "/".
std::string joinAssetPath(std::string_view base, std::string_view component) {
  std::string joined(base);
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  component = stripLeadingSlashes(component);
  if (component.empty()) return joined;
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  for (char c : component) {
    // back() has a character to look at even with an empty base, because the stripped component
    // cannot begin with a slash.
    if (c == '/' && joined.back() == '/') continue;
    joined.push_back(c);
  }
  if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

Result<std::string> assetEntryUrl(std::string_view origin, std::string_view entry) {
  // Slashes are trimmed on both sides of the join, so exactly one separates origin and entry.
  std::string text(stripTrailingSlashes(origin.empty() ? kAppOrigin : origin));
  text.push_back('/');
  text.append(stripLeadingSlashes(entry.empty() ? kDefaultAssetEntry : entry));
  // The parse serves only as a check; the text is returned as built.
  if (!parseUrl(text)) return fail(Error::InvalidUrl);
  return text;
}

}  // namespace teskar
