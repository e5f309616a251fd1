/*
 * Checks how quor URLs turn into files, MIME types and errors, mostly against a file tree held in
 * memory. The request tests share one flow: frontendFiles builds the tree, settingsFor the
 * configuration, answerAssetRequest does the work, and the outcome is compared with a table row.
 * Root resolution, MIME lookup, path joining and entry URLs are checked from tables of inputs and
 * expected results. The last test goes through DiskAssetFiles on a temporary directory, where
 * pipes and devices can stand in a file's place.
 */
#include "teskar/host/macos/asset_scheme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace teskar {
namespace {

// Files in memory; a directory is any path that some file lies below.
class MemoryFiles final : public AssetFiles {
 public:
  // Full path to content. The transparent comparator lets the string_view paths of the interface
  // be looked up without building a std::string.
  std::map<std::string, std::string, std::less<>> files;
  // Paths that exist but cannot be read: kind reports File for them, while readAll looks only in
  // `files` and so answers FileNotFound. A path listed here must stay out of `files`, or it would
  // read normally.
  std::set<std::string, std::less<>> unreadable;
  std::set<std::string, std::less<>> emptyDirectories;

  AssetFileKind kind(std::string_view path) override {
    if (files.contains(path) || unreadable.contains(path)) return AssetFileKind::File;
    if (emptyDirectories.contains(path)) return AssetFileKind::Directory;
    // The added slash keeps a mere shared beginning from matching: "/bundle/dist/js" is a
    // directory because of "/bundle/dist/js/app.js", while "/bundle/dist/j" searches for
    // "/bundle/dist/j/" and is Missing.
    const std::string prefix = std::string(path) + "/";
    for (const auto& [name, data] : files) {
      if (name.starts_with(prefix)) return AssetFileKind::Directory;
    }
    return AssetFileKind::Missing;
  }

  Status readAll(std::string_view path, std::string& out) override {
    auto found = files.find(path);
    if (found == files.end()) return fail(Error::FileNotFound);
    // Assigned rather than appended, because the interface promises that earlier contents of `out`
    // are replaced.
    out = found->second;
    return {};
  }
};

// The tree behind the request tests. Several names exist for one rule each: the upper-case
// extension, the space that a URL must write as %20, the leading dots that are not a ".." segment,
// and the literal "%ff" that stays undecoded.
MemoryFiles frontendFiles() {
  MemoryFiles files;
  files.files = {
      {"/bundle/dist/index.html", "<!doctype html>"},
      {"/bundle/dist/js/app.js", "console.log(1);"},
      {"/bundle/dist/img/Logo.PNG", "png"},
      {"/bundle/dist/data.bin", "bin"},
      {"/bundle/dist/LICENSE", "text"},
      {"/bundle/dist/a b.css", "css"},
      {"/bundle/dist/..hidden", "dots"},
      {"/bundle/dist/%ff.txt", "raw"},
  };
  files.unreadable = {"/bundle/dist/locked.json"};
  return files;
}

// The entry path is left at its default, so a request for the root serves
// "/bundle/dist/index.html".
AssetSchemeSettings settingsFor(bool spaFallback) {
  AssetSchemeSettings settings;
  settings.rootPath = "/bundle/dist";
  settings.spaFallback = spaFallback;
  return settings;
}

// One request and its outcome. `error` is compared only when `servedPath` is empty; a row that
// serves a file can leave it at its default.
struct RequestCase {
  std::string_view url;
  bool spaFallback;
  std::string_view servedPath;  // empty: the request fails
  std::string_view mimeType;
  Error error = Error::InvalidUrl;
};

TEST(AssetSchemeRequest, ServesFilesBelowTheRootAndRefusesTheRest) {
  const RequestCase cases[] = {
      {"quor://app/", true, "/bundle/dist/index.html", "text/html"},
      {"quor://app", true, "/bundle/dist/index.html", "text/html"},
      {"quor://app//", false, "/bundle/dist/index.html", "text/html"},
      {"quor://inline/js/app.js", true, "/bundle/dist/js/app.js", "text/javascript"},
      {"quor://app/js/app.js?v=2#top", false, "/bundle/dist/js/app.js", "text/javascript"},
      {"quor://app//js//app.js", false, "/bundle/dist/js/app.js", "text/javascript"},
      {"quor://app/img/Logo.PNG", false, "/bundle/dist/img/Logo.PNG", "image/png"},
      {"quor://app/data.bin", false, "/bundle/dist/data.bin", "application/octet-stream"},
      {"quor://app/LICENSE", false, "/bundle/dist/LICENSE", "application/octet-stream"},
      {"quor://app/a%20b.css", false, "/bundle/dist/a b.css", "text/css"},
      {"quor://app/..hidden", false, "/bundle/dist/..hidden", "application/octet-stream"},
      // A path that does not decode to UTF-8 is used as written.
      {"quor://app/%ff.txt", false, "/bundle/dist/%ff.txt", "application/octet-stream"},
      // Client-side routes and directories fall back to the entry.
      {"quor://app/route", true, "/bundle/dist/index.html", "text/html"},
      {"quor://app/settings/profile", true, "/bundle/dist/index.html", "text/html"},
      {"quor://app/js", true, "/bundle/dist/index.html", "text/html"},
      {"quor://app/js/", true, "/bundle/dist/index.html", "text/html"},
      {"quor://app/route", false, "", "", Error::FileNotFound},
      {"quor://app/js", false, "", "", Error::FileNotFound},
      {"quor://app/locked.json", true, "", "", Error::FileNotFound},
      // Paths that could leave the root, before or after decoding.
      {"quor://app/%2e%2e/x", true, "", "", Error::InvalidUrl},
      {"quor://app/../index.html", true, "", "", Error::InvalidUrl},
      {"quor://app/js/%2E%2E/%2e%2e/etc/passwd", true, "", "", Error::InvalidUrl},
      {"quor://app/./index.html", true, "", "", Error::InvalidUrl},
      {"quor://app/js/..", true, "", "", Error::InvalidUrl},
      {"quor://app/%2e%2e%2fx", true, "", "", Error::InvalidUrl},
      {"quor://app/js%5c..%5cx", true, "", "", Error::InvalidUrl},
      {"quor://app/index.html%00.png", true, "", "", Error::InvalidUrl},
      // No URL, or text that is not one.
      {"", true, "", "", Error::InvalidUrl},
      {"quor://app/a b", true, "", "", Error::InvalidUrl},
  };
  for (const RequestCase& c : cases) {
    // The rows share the same assertions, so the trace is what tells which URL and fallback
    // setting failed.
    SCOPED_TRACE(std::string(c.url) + (c.spaFallback ? " (fallback)" : " (no fallback)"));
    MemoryFiles files = frontendFiles();
    auto response = answerAssetRequest(settingsFor(c.spaFallback), c.url, files);
    if (c.servedPath.empty()) {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error(), c.error);
      continue;
    }
    ASSERT_TRUE(response.has_value()) << errorName(response.error());
    EXPECT_EQ(response->path, c.servedPath);
    EXPECT_EQ(response->mimeType, c.mimeType);
    // The bytes are looked up under the expected path, so a right path with another file's content
    // fails here. A served path absent from frontendFiles makes `at` throw.
    EXPECT_EQ(response->data, files.files.at(std::string(c.servedPath)));
  }
}

// The fallback is tried once: with the entry file gone, a client-side route ends in FileNotFound.
// The second half leaves index.html erased, so only the custom entry can answer.
TEST(AssetSchemeRequest, FallbackWithoutAnEntryFileFails) {
  MemoryFiles files = frontendFiles();
  files.files.erase("/bundle/dist/index.html");
  auto response = answerAssetRequest(settingsFor(true), "quor://app/route", files);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error(), Error::FileNotFound);

  AssetSchemeSettings custom = settingsFor(true);
  // The entry is joined to the root and not to the requested path: "/bundle/dist" and
  // "app/main.html" give "/bundle/dist/app/main.html", although the request was for "/anything".
  custom.entryPath = "app/main.html";
  files.files["/bundle/dist/app/main.html"] = "main";
  auto routed = answerAssetRequest(custom, "quor://app/anything", files);
  ASSERT_TRUE(routed.has_value());
  EXPECT_EQ(routed->path, "/bundle/dist/app/main.html");
}

// The numbers are written out instead of using the constants, so that changing a constant by
// mistake fails the test.
TEST(AssetSchemeRequest, ErrorCodesOfTheUrlDomain) {
  EXPECT_EQ(assetSchemeErrorCode(Error::InvalidUrl), -1000);
  EXPECT_EQ(assetSchemeErrorCode(Error::FileNotFound), -1100);
}

// Only the last extension of the last component counts: "a.tar.gz" is looked up as "gz", and
// "dir.js/file" has none. A name that is just a dot and letters, such as ".css", has no extension
// either.
TEST(AssetSchemeMime, ByLowerCasedExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.html", "text/html"},        {"a.HTM", "text/html"},
      {"a.js", "text/javascript"},    {"a.mjs", "text/javascript"},
      {"a.css", "text/css"},          {"a.json", "application/json"},
      {"a.svg", "image/svg+xml"},     {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},        {"a.JPEG", "image/jpeg"},
      {"a.gif", "image/gif"},         {"a.webp", "image/webp"},
      {"a.woff", "font/woff"},        {"a.woff2", "font/woff2"},
      {"a.ttf", "font/ttf"},          {"a.otf", "font/otf"},
      {"a.wasm", "application/wasm"}, {"dir.js/file", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},
      {"a.", "application/octet-stream"},
      {".css", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"a.htmlx", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(assetMimeType(path), type) << path;
  }
}

// Outside a bundle, a relative root is tried in the working directory first, then in the
// resources, and falls back to the working directory when neither has it. Inside a bundle it goes
// straight to the resources without having to exist: no file lies below "frontend/dist" here.
// Without a resource directory the working directory takes over.
TEST(AssetSchemeConfigure, ResolvesTheRootByWhereTheProgramRuns) {
  MemoryFiles files;
  // Each file exists only to make its parent a directory for MemoryFiles. "both" is present in
  // both places, which shows that the working directory wins.
  files.files = {{"/Users/dev/project/local/index.html", "x"}, {"/App.app/Contents/Resources/res/i", "x"},
                 {"/Users/dev/project/both/i", "x"}, {"/App.app/Contents/Resources/both/i", "x"}};
  const AssetBundleLocation plain{"/usr/local/bin", "/usr/local/share", "/Users/dev/project"};
  const AssetBundleLocation plainNoResources{"/usr/local/bin", "", "/Users/dev/project"};
  const AssetBundleLocation plainWithResources{"/opt/tool", "/App.app/Contents/Resources", "/Users/dev/project"};
  const AssetBundleLocation bundle{"/Applications/App.APP", "/App.app/Contents/Resources", "/Users/dev/project"};
  const AssetBundleLocation bundleNoResources{"/Applications/App.app", "", "/Users/dev/project"};
  struct Case {
    std::string_view root;
    const AssetBundleLocation* location;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", &plain, "/Users/dev/project"},
      {".", &plain, "/Users/dev/project"},
      {"", &bundle, "/App.app/Contents/Resources"},
      {".", &bundleNoResources, "/Users/dev/project"},
      {"/abs/root", &bundle, "/abs/root"},
      {"local", &plain, "/Users/dev/project/local"},
      {"res", &plainWithResources, "/App.app/Contents/Resources/res"},
      {"both", &plainWithResources, "/Users/dev/project/both"},
      {"missing", &plainWithResources, "/Users/dev/project/missing"},
      {"missing", &plainNoResources, "/Users/dev/project/missing"},
      {"frontend/dist", &bundle, "/App.app/Contents/Resources/frontend/dist"},
      {"frontend/dist/", &bundleNoResources, "/Users/dev/project/frontend/dist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " from " + std::string(c.location->bundlePath));
    // The flag is passed as false, the opposite of its default, so the check below proves that the
    // argument was stored.
    const AssetSchemeSettings settings = configureAssetScheme(c.root, "", false, *c.location, files);
    EXPECT_EQ(settings.rootPath, c.expected);
    EXPECT_EQ(settings.entryPath, "index.html");
    EXPECT_FALSE(settings.spaFallback);
  }
  EXPECT_EQ(configureAssetScheme("", "main.html", true, plain, files).entryPath, "main.html");
  const AssetSchemeSettings fresh;
  EXPECT_EQ(fresh.rootPath, "");
  EXPECT_EQ(fresh.entryPath, "index.html");
  EXPECT_TRUE(fresh.spaFallback);
}

// Covers the edges of the join: a base of "/" gains no second slash, an empty base leaves the
// result relative, and an empty component leaves the base without a trailing slash.
TEST(AssetSchemePaths, JoinsComponentsWithSingleSlashes) {
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"/root", "a/b.js", "/root/a/b.js"},   {"/root/", "a", "/root/a"},
      {"/root", "a//b//", "/root/a/b"},      {"/", "a", "/a"},
      {"", "a/b", "a/b"},                    {"/root", "", "/root"},
      {"/root", "//a", "/root/a"},
  };
  for (const auto& [base, component, expected] : cases) {
    EXPECT_EQ(joinAssetPath(base, component), expected) << base << " + " << component;
  }
}

TEST(AssetSchemeEntryUrl, OneSlashBetweenOriginAndEntry) {
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"", "//index.html", "quor://app/index.html"},
      {"", "", "quor://app/index.html"},
      {"quor://app///", "/pages/start.html", "quor://app/pages/start.html"},
      {"quor://inline", "a.html", "quor://inline/a.html"},
      {"http://127.0.0.1:5173/", "", "http://127.0.0.1:5173/index.html"},
  };
  for (const auto& [origin, entry, expected] : cases) {
    auto url = assetEntryUrl(origin, entry);
    ASSERT_TRUE(url.has_value()) << origin << " " << entry;
    EXPECT_EQ(*url, expected);
  }
  // An origin of "/" is not empty, so the default does not replace it; trimming leaves nothing,
  // and "/index.html" alone is not a URL. In the first pair the space in the entry is what makes
  // the result invalid.
  for (const auto& [origin, entry] : {std::pair<std::string_view, std::string_view>{"", "a b.html"},
                                      {"/", "index.html"},
                                      {"not a url", "x"}}) {
    auto url = assetEntryUrl(origin, entry);
    ASSERT_FALSE(url.has_value()) << origin << " " << entry;
    EXPECT_EQ(url.error(), Error::InvalidUrl);
  }
}

// The same rules over a real directory.
TEST(AssetSchemeDisk, ServesAFrontendFolder) {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  ASSERT_FALSE(error);
  std::string pattern = (temp / "teskar-assets-XXXXXX").string();
  // mkdtemp replaces the X characters in the buffer it is given, so `root` may be copied from
  // `pattern` only after this call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string root = pattern;
  ASSERT_EQ(::mkdir((root + "/js").c_str(), 0700), 0);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(root + "/index.html") << "<p>hi</p>";
  std::ofstream(root + "/js/app.js") << "let x = 1;";

  DiskAssetFiles disk;
  const AssetBundleLocation location{"/usr/bin", "", "/"};
  // The root is absolute and therefore kept as it is; the location has no influence. With the
  // fallback off, the folder request below has to fail instead of serving index.html.
  const AssetSchemeSettings settings = configureAssetScheme(root, "", false, location, disk);
  auto index = answerAssetRequest(settings, "quor://app/", disk);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->data, "<p>hi</p>");
  EXPECT_EQ(index->mimeType, "text/html");
  auto script = answerAssetRequest(settings, "quor://inline/js/app.js", disk);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->data, "let x = 1;");
  EXPECT_EQ(script->mimeType, "text/javascript");
  auto directory = answerAssetRequest(settings, "quor://app/js", disk);
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), Error::FileNotFound);
  EXPECT_EQ(disk.kind(root + "/js"), AssetFileKind::Directory);
  EXPECT_EQ(disk.kind(root + "/none"), AssetFileKind::Missing);

  // A pipe (no writer) or a device in a file's place is answered at once as
  // missing, never waited on.
  ASSERT_EQ(::mkfifo((root + "/pipe.js").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (root + "/device.js").c_str()), 0);
  // An ordinary blocking open of a pipe waits for a writer, and /dev/zero never reaches an end, so
  // a regression here would show as a test that hangs. Both names end in ".js" to look like normal
  // scripts.
  for (const char* name : {"pipe.js", "device.js"}) {
    auto special = answerAssetRequest(settings, std::string("quor://app/") + name, disk);
    ASSERT_FALSE(special.has_value()) << name;
    EXPECT_EQ(special.error(), Error::FileNotFound) << name;
  }

  // Removes the symbolic link itself, not the device it points to.
  std::filesystem::remove_all(root, error);
}

}  // namespace
}  // namespace teskar
