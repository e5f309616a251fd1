#include "teskar/host/macos/system_services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/desktop.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {
namespace {

using stand_in::ShownModal;

// The system services need no host: a stand-in world is enough.
class SystemServices : public ::testing::Test {
 protected:
  // The world member is built before this body runs, so its address is ready to install. The
  // destructor's body uninstalls it before the member itself is destroyed.
  SystemServices() { stand_in::World::install(&world); }
  ~SystemServices() override { stand_in::World::install(nullptr); }

  stand_in::Pasteboard& pasteboard() { return world.desktop().general_pasteboard; }
  stand_in::Keychain& keychain() { return world.desktop().keychain; }
  // Needs at least one modal shown before, as back() on an empty list is undefined. Ask again
  // after another dialog to see the newer one.
  const ShownModal& lastShown() { return world.desktop().panels.shown().back(); }

  // The host handle is null in these helpers because the services do not use it.
  bool write(std::string_view mime, std::string_view bytes) {
    return fn.clipboardWriteData(nullptr, mime.data(), mime.size(), bytes.data(), bytes.size());
  }
  // The buffer's current size is passed as the capacity, so a test chooses the room by sizing the
  // string first.
  std::uint64_t read(std::string_view mime, std::string& buffer) {
    return fn.clipboardReadData(nullptr, mime.data(), mime.size(), buffer.data(), buffer.size());
  }
  bool setSecret(std::string_view service, std::string_view account, std::string_view secret) {
    return fn.setCredential(nullptr, service.data(), service.size(), account.data(), account.size(), secret.data(),
                            secret.size());
  }
  std::uint64_t getSecret(std::string_view service, std::string_view account, std::string& buffer) {
    return fn.getCredential(nullptr, service.data(), service.size(), account.data(), account.size(), buffer.data(),
                            buffer.size());
  }
  bool deleteSecret(std::string_view service, std::string_view account) {
    return fn.deleteCredential(nullptr, service.data(), service.size(), account.data(), account.size());
  }

  stand_in::World world{true};
  const TeskarAppKitInterface& fn = teskarAppKitFunctions();
};

// --- Clipboard ------------------------------------------------------------------

TEST(PasteboardTypeForMime, MapsTheFiveMimeTextsIgnoringCase) {
  struct Case {
    std::string_view mime;
    std::optional<std::string_view> type;
  };
  // The text with a trailing space shows that nothing is trimmed before the comparison, and the
  // one with a 0xff byte that undecodable text matches no type.
  const Case cases[] = {
      {"text", stand_in::kPasteboardTypeString},       {"Text/Plain", stand_in::kPasteboardTypeString},
      {"TEXT/HTML", stand_in::kPasteboardTypeHTML},    {"text/rtf", stand_in::kPasteboardTypeRTF},
      {"application/RTF", stand_in::kPasteboardTypeRTF}, {"image/png", std::nullopt},
      {"", std::nullopt},                              {"text/plain ", std::nullopt},
      {"text/\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TeskarPasteboardTypeForMime(c.mime.data(), c.mime.size()), c.type) << c.mime;
  }
  // A null pointer counts as no text, even with a length beside it.
  EXPECT_EQ(TeskarPasteboardTypeForMime(nullptr, 4), std::nullopt);
}

TEST_F(SystemServices, ClipboardReadsCopyOnlyWhenTheWholeTextFits) {
  std::string text(100, 'x');
  ASSERT_TRUE(fn.clipboardWrite(nullptr, text.data(), text.size()));
  std::string small(64, '#');
  // The answer is the whole length although nothing was copied, which lets a caller make room and
  // read again.
  EXPECT_EQ(fn.clipboardRead(nullptr, small.data(), small.size()), 100u);
  EXPECT_EQ(small, std::string(64, '#'));  // untouched
  std::string room(100, '#');
  EXPECT_EQ(fn.clipboardRead(nullptr, room.data(), room.size()), 100u);
  // Exactly 100 bytes of room is enough: no terminating zero is written or counted.
  EXPECT_EQ(room, text);
  // The 100 bytes are still on the pasteboard; the null buffer alone makes this 0.
  EXPECT_EQ(fn.clipboardRead(nullptr, nullptr, 100), 0u);
}

TEST_F(SystemServices, ClipboardRefusesUnknownTypesAndLeavesThePasteboardAlone) {
  ASSERT_TRUE(write("text/plain", "kept"));
  // The change count would show a clear even if the same text were written back afterwards, which
  // comparing the contents alone would miss.
  std::int64_t changes = pasteboard().changeCount();
  std::string buffer(16, '\0');
  EXPECT_EQ(read("image/png", buffer), 0u);
  EXPECT_FALSE(write("image/png", "png bytes"));
  EXPECT_FALSE(fn.clipboardWrite(nullptr, nullptr, 3));  // null bytes with a length
  EXPECT_EQ(pasteboard().changeCount(), changes);
  EXPECT_EQ(pasteboard().stringForType(stand_in::kPasteboardTypeString), "kept");
}

TEST_F(SystemServices, ClipboardWriteClearsOtherTypesFirst) {
  ASSERT_TRUE(write("text", "plain"));
  ASSERT_TRUE(write("TEXT/HTML", "<b>bold</b>"));
  // One entry after two writes of different types: the plain text went before the HTML was set.
  EXPECT_EQ(pasteboard().contents().size(), 1u);
  std::string buffer(32, '\0');
  EXPECT_EQ(read("text/plain", buffer), 0u);  // the plain text is gone
  EXPECT_EQ(read("text/html", buffer), 11u);
  EXPECT_EQ(buffer.substr(0, 11), "<b>bold</b>");

  ASSERT_TRUE(write("text/plain", "only plain"));
  // The same holds the other way round, with plain text replacing HTML.
  EXPECT_EQ(read("text/html", buffer), 0u);
}

TEST_F(SystemServices, ClipboardCarriesTextAsUtf8AndRtfAsRawBytes) {
  EXPECT_TRUE(fn.clipboardWrite(nullptr, nullptr, 0));  // the empty string
  EXPECT_EQ(pasteboard().stringForType(stand_in::kPasteboardTypeString), "");

  EXPECT_TRUE(write("text/plain", "caf\xc3\xa9 \xff"));  // undecodable: the empty string
  EXPECT_EQ(pasteboard().stringForType(stand_in::kPasteboardTypeString), "");

  // The length is given because the bytes hold a zero, where a string built from the literal alone
  // would end. All 12 bytes must come back, the 0xff among them.
  const std::string rtf("{\\rtf1 \xff\x00 x}", 12);
  EXPECT_TRUE(write("application/rtf", rtf));
  std::string buffer(12, '\0');
  // Written as "application/rtf" and read as "text/rtf": both names lead to the same pasteboard
  // type.
  EXPECT_EQ(read("text/rtf", buffer), 12u);
  EXPECT_EQ(buffer, rtf);

  // Plain text read as UTF-8 only: bytes another program left that are not
  // text read as empty.
  pasteboard().preload(stand_in::kPasteboardTypeString, "\xff\xfe");
  EXPECT_EQ(read("text", buffer), 0u);
}

TEST_F(SystemServices, ClipboardWriteAnswersThePasteboardsOwnAnswer) {
  pasteboard().setRefusesWrites(true);
  // Type and bytes pass the service's own checks, so this false can only come from the pasteboard.
  EXPECT_FALSE(write("text/plain", "refused"));
}

// --- Notifications, URLs, reveal, recent documents ------------------------------

TEST_F(SystemServices, NotificationsNeedATitleAndSetOnlyNonEmptyTexts) {
  std::string_view body = "body";
  // A body does not make up for a missing title. The next call has a title of one undecodable
  // byte, which counts as empty.
  EXPECT_FALSE(fn.showNotification(nullptr, "", 0, nullptr, 0, body.data(), body.size()));
  EXPECT_FALSE(fn.showNotification(nullptr, "\xff", 1, nullptr, 0, body.data(), body.size()));
  EXPECT_TRUE(world.desktop().notification_center.delivered().empty());

  // The subtitle is an empty text and the body a null pointer; both must end up unset, not as
  // empty strings.
  EXPECT_TRUE(fn.showNotification(nullptr, "Title", 5, "", 0, nullptr, 0));
  EXPECT_TRUE(fn.showNotification(nullptr, "Saved", 5, "Sub", 3, body.data(), body.size()));
  const auto& delivered = world.desktop().notification_center.delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].title, "Title");
  EXPECT_FALSE(delivered[0].subtitle.has_value());
  EXPECT_FALSE(delivered[0].informative_text.has_value());
  EXPECT_EQ(delivered[1].subtitle, "Sub");
  EXPECT_EQ(delivered[1].informative_text, "body");
}

TEST_F(SystemServices, ExternalUrlsNeedAScheme) {
  struct Case {
    std::string_view url;
    bool answer;
  };
  // The refused texts are one without a scheme, an empty one and one with a bare space in its
  // path.
  const Case cases[] = {
      {"example.com/path", false}, {"", false},         {"https://example.com/a b", false},
      {"mailto:a@b.test", true},   {"zz-app:open", true}, {"https://example.com/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(fn.openExternalUrl(nullptr, c.url.data(), c.url.size()), c.answer) << c.url;
  // Only the accepted texts are listed, in call order, so the refused ones were stopped before the
  // workspace was asked.
  EXPECT_EQ(world.workspace().openedURLs(),
            (std::vector<std::string>{"mailto:a@b.test", "zz-app:open", "https://example.com/"}));

  world.workspace().setOpenAnswer(false);  // no handler for the scheme
  // This text was accepted above; now the workspace's own refusal is handed back.
  EXPECT_FALSE(fn.openExternalUrl(nullptr, "mailto:a@b.test", 15));
}

TEST_F(SystemServices, RevealTakesRelativePathsAgainstTheWorkingDirectory) {
  // The space in this directory must come out as %20 in the URL, and the "#" in the second path as
  // %23, since a bare "#" would begin a fragment.
  world.mainBundle().working_directory = "/home/user/work dir";
  // The file does not exist, and the call still answers true.
  EXPECT_TRUE(fn.revealPath(nullptr, "missing/file.txt", 16));
  // An absolute path is used as it is, without the working directory before it.
  EXPECT_TRUE(fn.revealPath(nullptr, "/abs/a#b", 8));
  EXPECT_FALSE(fn.revealPath(nullptr, nullptr, 0));
  EXPECT_EQ(world.workspace().revealedURLs(),
            (std::vector<std::string>{"file:///home/user/work%20dir/missing/file.txt", "file:///abs/a%23b"}));
}

TEST_F(SystemServices, RecentDocumentsAddAndClear) {
  EXPECT_TRUE(fn.clearRecentDocuments(nullptr));  // already empty
  EXPECT_FALSE(fn.addRecentDocument(nullptr, "", 0));
  EXPECT_TRUE(fn.addRecentDocument(nullptr, "/docs/a.txt", 11));
  EXPECT_TRUE(fn.addRecentDocument(nullptr, "/docs/b.txt", 11));
  // Adding a document again moves it to the front and does not list it twice, so the expected
  // order is a, then b.
  EXPECT_TRUE(fn.addRecentDocument(nullptr, "/docs/a.txt", 11));
  EXPECT_EQ(world.desktop().document_controller.recentDocumentURLs(),
            (std::deque<std::string>{"file:///docs/a.txt", "file:///docs/b.txt"}));
  EXPECT_TRUE(fn.clearRecentDocuments(nullptr));
  EXPECT_TRUE(world.desktop().document_controller.recentDocumentURLs().empty());
}

// --- Keychain credentials ---------------------------------------------------------

TEST_F(SystemServices, CredentialsUpdateOrAddByExactServiceAndAccount) {
  EXPECT_TRUE(setSecret("svc", "ann", "first"));
  EXPECT_TRUE(setSecret("svc", "ann", "second"));
  EXPECT_TRUE(setSecret("other", "ann", "elsewhere"));
  // Three calls but two items: the second call updated the first pair, and only the new service
  // name added another.
  ASSERT_EQ(keychain().items().size(), 2u);
  EXPECT_TRUE(keychain().holds({"svc", "ann"}, "second"));

  EXPECT_FALSE(setSecret("svc", "ann", ""));  // empty secret: refused, old one kept
  // A null secret is refused even when a length comes with it.
  EXPECT_FALSE(fn.setCredential(nullptr, "svc", 3, "ann", 3, nullptr, 4));
  EXPECT_FALSE(setSecret("", "ann", "x"));
  EXPECT_FALSE(setSecret("svc", "\xff", "x"));
  // None of the four refused calls changed the stored secret.
  EXPECT_TRUE(keychain().holds({"svc", "ann"}, "second"));

  std::string buffer(16, '\0');
  EXPECT_EQ(getSecret("other", "ann", buffer), 9u);
  EXPECT_EQ(buffer.substr(0, 9), "elsewhere");
  EXPECT_EQ(getSecret("svc", "Ann", buffer), 0u);  // matched exactly
}

TEST_F(SystemServices, CredentialGetCopiesOnlyWhenTheSecretFits) {
  std::string secret(5000, 's');
  ASSERT_TRUE(setSecret("svc", "acct", secret));
  std::string buffer(4096, '#');
  // The full 5000 comes back for room of 4096, and the buffer keeps its fill: no part of the
  // secret is handed out.
  EXPECT_EQ(getSecret("svc", "acct", buffer), 5000u);
  EXPECT_EQ(buffer, std::string(4096, '#'));
  std::string room(5000, '#');
  EXPECT_EQ(getSecret("svc", "acct", room), 5000u);
  EXPECT_EQ(room, secret);
  // The secret exists, so this 0 comes from the null buffer.
  EXPECT_EQ(fn.getCredential(nullptr, "svc", 3, "acct", 4, nullptr, 0), 0u);
}

TEST_F(SystemServices, MissingCredentialsReadZeroAndDeleteNo) {
  std::string buffer(16, '\0');
  EXPECT_EQ(getSecret("svc", "nobody", buffer), 0u);
  EXPECT_FALSE(deleteSecret("svc", "nobody"));
  ASSERT_TRUE(setSecret("svc", "ann", "x"));
  EXPECT_TRUE(deleteSecret("svc", "ann"));
  // The second delete answers false, so true means that an item was really removed.
  EXPECT_FALSE(deleteSecret("svc", "ann"));
  EXPECT_FALSE(deleteSecret("", "ann"));
}

TEST_F(SystemServices, CredentialCallsAnswerNoOnAnyOtherStatus) {
  ASSERT_TRUE(setSecret("svc", "ann", "old"));
  // An injected status answers one call of the named kind; later calls work normally again.
  keychain().injectStatus(stand_in::KeychainCall::update, stand_in::kSecAuthFailed);
  EXPECT_FALSE(setSecret("svc", "ann", "new"));
  // A failed update must not go on to an add or touch the item, so the old secret is still there.
  EXPECT_TRUE(keychain().holds({"svc", "ann"}, "old"));

  keychain().injectStatus(stand_in::KeychainCall::add, stand_in::kSecAuthFailed);
  // "bob" has no item yet, which is what makes the call reach the add at all.
  EXPECT_FALSE(setSecret("svc", "bob", "new"));  // update found nothing, the add failed
  EXPECT_EQ(keychain().items().size(), 1u);

  std::string buffer(16, '\0');
  keychain().injectStatus(stand_in::KeychainCall::copy_matching, stand_in::kSecAuthFailed);
  EXPECT_EQ(getSecret("svc", "ann", buffer), 0u);
  keychain().injectStatus(stand_in::KeychainCall::remove, stand_in::kSecAuthFailed);
  EXPECT_FALSE(deleteSecret("svc", "ann"));
  // 3 is the length of "old": the failed update and the failed delete both left the item as it
  // was.
  EXPECT_EQ(getSecret("svc", "ann", buffer), 3u);  // injections are used up
}

// --- Dialogs ----------------------------------------------------------------------------

TEST(PanelExtensions, SplitTrimAndKeepPiecesAsWritten) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<std::string>> pieces;
  };
  // Only spaces and tabs around a piece are trimmed, so a leading dot and a newline inside a piece
  // stay.
  const Case cases[] = {
      {"png; jpg;;txt", std::vector<std::string>{"png", "jpg", "txt"}},
      {" \t.png\t ;md", std::vector<std::string>{".png", "md"}},
      {"a\nb", std::vector<std::string>{"a\nb"}},
      {" ; ;\t", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TeskarParseExtensions(c.text.data(), c.text.size()), c.pieces) << c.text;
  EXPECT_EQ(TeskarParseExtensions(nullptr, 3), std::nullopt);
}

TEST_F(SystemServices, OpenDialogAppliesItsOptionsAndFilter) {
  world.mainBundle().working_directory = "/work";
  // The panel's settings are recorded when it is shown, so a cancelled panel is enough to check
  // them.
  world.desktop().panels.scriptPanel({stand_in::kModalResponseCancel, {}});
  std::string_view title = "Pick", path = "docs", extensions = "png; jpg;;txt";
  // The closing 1 and 0 allow directories and forbid multiple selection; the second set of options
  // below turns both round.
  TeskarOpenDialogOptions o{title.data(), title.size(), path.data(), path.size(), extensions.data(),
                            extensions.size(), 1, 0};
  std::string buffer(8, '#');
  TeskarOpenDialogResult result = fn.showOpenDialog(nullptr, &o, buffer.data(), buffer.size());
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(result.length, 0u);
  const ShownModal& shown = lastShown();
  EXPECT_EQ(shown.kind, ShownModal::Kind::open);
  EXPECT_EQ(shown.title, "Pick");
  EXPECT_EQ(shown.directory_url, "file:///work/docs");
  // Three types from four pieces: the empty piece between the two semicolons is dropped and " jpg"
  // is trimmed.
  EXPECT_EQ(shown.allowed_content_types,
            (std::vector<std::string>{"public.png", "public.jpeg", "public.plain-text"}));
  EXPECT_TRUE(shown.can_choose_files);
  EXPECT_TRUE(shown.can_choose_directories);
  EXPECT_FALSE(shown.allows_multiple_selection);

  extensions = ".png;unknownext";  // no known type: unfiltered
  o = TeskarOpenDialogOptions{nullptr, 0, nullptr, 0, extensions.data(), extensions.size(), 0, 1};
  // No response is scripted for this panel, so it counts as cancelled; only what it showed is
  // checked.
  fn.showOpenDialog(nullptr, &o, buffer.data(), buffer.size());
  EXPECT_TRUE(lastShown().allowed_content_types.empty());
  EXPECT_EQ(lastShown().title, "");
  EXPECT_FALSE(lastShown().directory_url.has_value());
  EXPECT_TRUE(lastShown().allows_multiple_selection);
}

TEST_F(SystemServices, OpenDialogWritesPathsWhileTheyFit) {
  struct Case {
    std::vector<std::string> paths;
    std::uint64_t capacity;
    std::uint64_t count;
    std::uint64_t length;
    std::string written;
  };
  // When a path does not fit, the length is the capacity plus one, not the bytes needed: "/abcdef"
  // has 7 bytes, and with room for 5 the answer is 6. "/a\n/bc" takes 2 + 1 + 3 = 6 and fits
  // exactly.
  const Case cases[] = {
      {{"/a", "/bc"}, 4, 1, 5, "/a"},             // "\n/bc" needs 4 more with 2 left
      {{"/a", "/bc"}, 6, 2, 6, "/a\n/bc"},
      {{"/abcd"}, 5, 1, 5, "/abcd"},              // exactly the capacity, no separator
      {{"/abcdef"}, 5, 0, 6, ""},
      {{"/bad\xff", "/ok"}, 8, 1, 3, "/ok"},      // a path that cannot be encoded is skipped
  };
  for (const Case& c : cases) {
    world.desktop().panels.scriptPanel({stand_in::kModalResponseOK, c.paths});
    TeskarOpenDialogOptions o{};
    std::string buffer(c.capacity, '#');
    TeskarOpenDialogResult result = fn.showOpenDialog(nullptr, &o, buffer.data(), buffer.size());
    EXPECT_EQ(result.count, c.count) << c.paths[0] << " " << c.capacity;
    EXPECT_EQ(result.length, c.length) << c.paths[0] << " " << c.capacity;
    EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
    // The rest of the buffer must still hold its fill, so neither a separator nor part of a path
    // that did not fit was written.
    EXPECT_EQ(buffer.substr(c.written.size()), std::string(c.capacity - c.written.size(), '#'));
  }
}

// A null buffer gets the null-buffer answer of the pasteboard and keychain
// reads, 0, whatever capacity comes with it; no panel is shown, so no choice
// of the user's is lost while the caller thinks it was copied.
TEST_F(SystemServices, DialogsWithANullBufferAskNothing) {
  const std::size_t shown = world.desktop().panels.shown().size();
  for (std::uint64_t capacity : {std::uint64_t{0}, std::uint64_t{4096}, UINT64_MAX}) {
    // An accepted choice is waiting, so a panel shown after all would add to the shown list
    // checked at the end.
    world.desktop().panels.scriptPanel({stand_in::kModalResponseOK, {"/a"}});
    const TeskarOpenDialogResult open = fn.showOpenDialog(nullptr, nullptr, nullptr, capacity);
    EXPECT_EQ(open.count, 0u) << capacity;
    EXPECT_EQ(open.length, 0u) << capacity;
    // 0 even for the largest capacity: the null buffer is checked before the capacity is looked
    // at.
    EXPECT_EQ(fn.showSaveDialog(nullptr, nullptr, nullptr, capacity), 0u) << capacity;
  }
  EXPECT_EQ(world.desktop().panels.shown().size(), shown);
}

TEST_F(SystemServices, SaveDialogAnswersTheLengthOrCapacityPlusOne) {
  std::string_view directory = "/home/u", name = "report.pdf", extensions = "pdf";
  TeskarSaveDialogOptions o{nullptr, 0, directory.data(), directory.size(), name.data(), name.size(),
                            extensions.data(), extensions.size()};
  world.desktop().panels.scriptPanel({stand_in::kModalResponseOK, {"/home/u/report.pdf"}});
  std::string small(8, '#');
  // The path has 18 bytes and the room is 8, so the answer is 8 + 1 = 9, and the buffer keeps its
  // fill.
  EXPECT_EQ(fn.showSaveDialog(nullptr, &o, small.data(), small.size()), 9u);
  EXPECT_EQ(small, std::string(8, '#'));
  EXPECT_EQ(lastShown().kind, ShownModal::Kind::save);
  EXPECT_EQ(lastShown().name_field, "report.pdf");
  EXPECT_EQ(lastShown().directory_url, "file:///home/u");
  EXPECT_EQ(lastShown().allowed_content_types, std::vector<std::string>{"com.adobe.pdf"});

  world.desktop().panels.scriptPanel({stand_in::kModalResponseOK, {"/x y"}});
  std::string room(8, '#');
  EXPECT_EQ(fn.showSaveDialog(nullptr, &o, room.data(), room.size()), 4u);
  // The path is written with its space decoded and no zero behind it; the last four bytes are
  // still the fill.
  EXPECT_EQ(room, "/x y####");

  world.desktop().panels.scriptPanel({stand_in::kModalResponseCancel, {"/x"}});
  // A path is scripted as well, but the cancel response decides, and the answer is 0.
  EXPECT_EQ(fn.showSaveDialog(nullptr, &o, room.data(), room.size()), 0u);
  world.desktop().panels.scriptPanel({stand_in::kModalResponseOK, {"/bad\xff"}});
  // The panel was accepted, yet a path that cannot be encoded gives no URL to answer with, so this
  // reads like a cancel.
  EXPECT_EQ(fn.showSaveDialog(nullptr, &o, room.data(), room.size()), 0u);
  EXPECT_EQ(fn.showSaveDialog(nullptr, &o, room.data(), room.size()), 0u);  // no script: cancelled
}

TEST_F(SystemServices, MessageDialogWithOnlyATitle) {
  std::string_view title = "Heads up";
  TeskarMessageDialogOptions o{};
  o.title = title.data();
  o.title_len = title.size();
  world.desktop().panels.scriptAlert(stand_in::kAlertFirstButtonReturn);
  EXPECT_EQ(fn.showMessageDialog(nullptr, &o), 0);
  const ShownModal& shown = lastShown();
  EXPECT_EQ(shown.kind, ShownModal::Kind::alert);
  EXPECT_EQ(shown.alert_style, stand_in::kAlertStyleInformational);
  // Without a message the title becomes the main text, and for that reason the window title below
  // stays unset.
  EXPECT_EQ(shown.message_text, "Heads up");
  EXPECT_FALSE(shown.window_title.has_value());
  EXPECT_FALSE(shown.informative_text.has_value());
  // No button text was given, so the single default one appears.
  EXPECT_EQ(shown.buttons, std::vector<std::string>{"OK"});
}

TEST_F(SystemServices, MessageDialogStylesButtonsAndAnswers) {
  std::string_view title = "T", message = "M", info = "I", a = "Save", b = "Discard", c = "Cancel";
  TeskarMessageDialogOptions o{0,        title.data(), title.size(), message.data(), message.size(),
                               info.data(), info.size(), a.data(),   a.size(),       b.data(),
                               b.size(),   c.data(),     c.size()};
  struct Case {
    std::int32_t style;
    int expected_style;
    int response;
    std::int32_t answer;
  };
  // The last case has an unknown style and a response that belongs to no button: it is shown as
  // informational and answers 2, the same as the third button.
  const Case cases[] = {
      {0, stand_in::kAlertStyleInformational, stand_in::kAlertThirdButtonReturn, 2},
      {1, stand_in::kAlertStyleWarning, stand_in::kAlertSecondButtonReturn, 1},
      {2, stand_in::kAlertStyleCritical, stand_in::kAlertFirstButtonReturn, 0},
      {7, stand_in::kAlertStyleInformational, stand_in::kModalResponseStop, 2},
  };
  for (const Case& k : cases) {
    // Only the style changes between rounds; the texts and the three buttons stay the same, so
    // they are checked each time.
    o.style = k.style;
    world.desktop().panels.scriptAlert(k.response);
    EXPECT_EQ(fn.showMessageDialog(nullptr, &o), k.answer) << k.style;
    const ShownModal& shown = lastShown();
    EXPECT_EQ(shown.alert_style, k.expected_style);
    EXPECT_EQ(shown.message_text, "M");
    EXPECT_EQ(shown.window_title, "T");
    EXPECT_EQ(shown.informative_text, "I");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
  }
  // A message without a title still sets the window title, to the empty text.
  o = TeskarMessageDialogOptions{};
  o.message = message.data();
  o.message_len = message.size();
  fn.showMessageDialog(nullptr, &o);
  EXPECT_EQ(lastShown().window_title, "");
  EXPECT_EQ(lastShown().message_text, "M");
}

}  // namespace
}  // namespace teskar
