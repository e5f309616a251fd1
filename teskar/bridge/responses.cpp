/*
 * Turns the error of a failed built-in command into the code and message the page receives. One
 * switch holds code and wording side by side, and two lookups run it, each with a default for
 * errors that have no case of their own. The response writer asks both lookups about the same
 * error and passes the pair on with the request id. No state is kept between calls, and the
 * messages are string literals, so the views returned stay valid for the life of the program.
 */
#include "teskar/bridge/responses.hpp"

namespace teskar {
namespace {

// One row of the translation. The message is a view of a string literal, so copying an entry
// copies no text and the view outlives the entry.
struct BuiltinErrorEntry {
  BridgeErrorCode code;
  std::string_view message;
};

// Every error with a message of its own; all others are internal_error
// "Native command failed".
bool findBuiltinEntry(Error error, BuiltinErrorEntry& out) {
  // A match overwrites out and returns true; the default leaves out as the caller set it and
  // returns false, so its contents mean something after true alone. Seven cases use
  // internal_error, among them NoSpaceLeft, CreateFailed and the widget limits; the remaining
  // cases put the fault in the request with invalid_request.
  switch (error) {
    // A ByteWriter that runs out of room reports this, so a page can meet it when the answer to a
    // valid command is larger than the response buffer.
    case Error::NoSpaceLeft: out = {BridgeErrorCode::internal_error, "Native response buffer is too small"}; return true;
    case Error::CreateFailed: out = {BridgeErrorCode::internal_error, "Native view creation failed"}; return true;
    // The view commands also use this error for a command text too large for their decode space,
    // so it covers size as well as form.
    case Error::InvalidCommand: out = {BridgeErrorCode::invalid_request, "Command name is invalid"}; return true;
    case Error::WindowLimitReached: out = {BridgeErrorCode::invalid_request, "Window limit reached"}; return true;
    case Error::InvalidWindowOptions: out = {BridgeErrorCode::invalid_request, "Window options are invalid"}; return true;
    case Error::WindowSourceTooLarge: out = {BridgeErrorCode::invalid_request, "Window source is too large"}; return true;
    case Error::WindowNotFound: out = {BridgeErrorCode::invalid_request, "Window was not found"}; return true;
    case Error::ViewNotFound: out = {BridgeErrorCode::invalid_request, "View was not found"}; return true;
    // Shared by many refusals of the view commands: a missing label or kind, a non-boolean visible
    // in setVisible, a missing frame in setFrame. The page cannot tell them apart by this text.
    case Error::InvalidViewOptions: out = {BridgeErrorCode::invalid_request, "View options are invalid"}; return true;
    case Error::ViewLabelTooLarge: out = {BridgeErrorCode::invalid_request, "View label is too large"}; return true;
    case Error::DuplicateWidgetId: out = {BridgeErrorCode::internal_error, "Canvas widget id already exists"}; return true;
    case Error::WidgetSemanticsListFull: out = {BridgeErrorCode::internal_error, "Canvas widget semantics limit reached"}; return true;
    case Error::UnsupportedService: out = {BridgeErrorCode::invalid_request, "Native service is not available on this platform"}; return true;
    case Error::WidgetTextTooLarge: out = {BridgeErrorCode::internal_error, "Canvas widget text is too large"}; return true;
    case Error::UnsupportedViewFocus: out = {BridgeErrorCode::invalid_request, "This backend does not support focusing this native view yet"}; return true;
    case Error::InvalidClipboardOptions: out = {BridgeErrorCode::invalid_request, "Clipboard options are invalid"}; return true;
    case Error::ClipboardFieldTooLarge: out = {BridgeErrorCode::invalid_request, "Clipboard field is too large"}; return true;
    // The quotes around webview are plain characters here. They are escaped when the response is
    // written, so a message must not be escaped for JSON beforehand.
    case Error::WebViewLayerNotBuilt: out = {BridgeErrorCode::invalid_request, "this app was built without the web layer because nothing in app.zon declared web use; add \"webview\" to .capabilities (or a .frontend block / a .shell webview view) and rebuild"}; return true;
    case Error::WebViewLabelTooLarge: out = {BridgeErrorCode::invalid_request, "WebView label is too large"}; return true;
    case Error::InvalidExternalUrl: out = {BridgeErrorCode::invalid_request, "External URL is invalid"}; return true;
    case Error::InvalidNotificationOptions: out = {BridgeErrorCode::invalid_request, "Notification options are invalid"}; return true;
    case Error::InvalidRevealPath: out = {BridgeErrorCode::invalid_request, "Reveal path is invalid"}; return true;
    case Error::InvalidRecentDocumentPath: out = {BridgeErrorCode::invalid_request, "Recent document path is invalid"}; return true;
    case Error::InvalidCredentialOptions: out = {BridgeErrorCode::invalid_request, "Credential options are invalid"}; return true;
    case Error::CredentialFieldTooLarge: out = {BridgeErrorCode::invalid_request, "Credential field is too large"}; return true;
    // A credential that is not found is internal_error, while a missing window, view or WebView is
    // invalid_request. Pages that branch on the code see the difference, so keep it when
    // regrouping the cases.
    case Error::CredentialNotFound: out = {BridgeErrorCode::internal_error, "Credential was not found"}; return true;
    case Error::RecentDocumentPathTooLarge: out = {BridgeErrorCode::invalid_request, "Recent document path is too large"}; return true;
    case Error::RevealPathTooLarge: out = {BridgeErrorCode::invalid_request, "Reveal path is too large"}; return true;
    case Error::NotificationFieldTooLarge: out = {BridgeErrorCode::invalid_request, "Notification field is too large"}; return true;
    case Error::DuplicateWindowLabel: out = {BridgeErrorCode::invalid_request, "Window id or label already exists"}; return true;
    case Error::MissingWindowSource: out = {BridgeErrorCode::invalid_request, "Window source is missing"}; return true;
    case Error::MissingWebViewUrl: out = {BridgeErrorCode::invalid_request, "WebView URL is missing"}; return true;
    case Error::InvalidWebViewWindowId: out = {BridgeErrorCode::invalid_request, "windowId must be a non-negative integer"}; return true;
    case Error::CrossWindowWebViewDenied: out = {BridgeErrorCode::invalid_request, "WebView windowId must match the calling window"}; return true;
    case Error::InvalidWebViewOptions: out = {BridgeErrorCode::invalid_request, "WebView options are invalid"}; return true;
    case Error::WebViewNotFound: out = {BridgeErrorCode::invalid_request, "WebView was not found"}; return true;
    case Error::WebViewLimitReached: out = {BridgeErrorCode::invalid_request, "WebView limit reached"}; return true;
    case Error::DuplicateWebViewLabel: out = {BridgeErrorCode::invalid_request, "WebView label already exists"}; return true;
    case Error::ReservedWebViewLabel: out = {BridgeErrorCode::invalid_request, "WebView label \"main\" is reserved for the startup WebView"}; return true;
    case Error::WebViewUrlTooLarge: out = {BridgeErrorCode::invalid_request, "WebView URL is too large"}; return true;
    case Error::UnsupportedChildWebViews: out = {BridgeErrorCode::invalid_request, "This backend does not support child WebViews yet"}; return true;
    case Error::UnsupportedWebViewBridge: out = {BridgeErrorCode::invalid_request, "This backend does not support bridge-enabled child WebViews yet"}; return true;
    case Error::UnsupportedMainWebViewFrame: out = {BridgeErrorCode::invalid_request, "This backend does not support resizing the main WebView yet"}; return true;
    case Error::UnsupportedMainWebViewZoom: out = {BridgeErrorCode::invalid_request, "This backend does not support zooming the main WebView yet"}; return true;
    case Error::UnsupportedMainWebViewLayer: out = {BridgeErrorCode::invalid_request, "This backend does not support changing the main WebView layer"}; return true;
    case Error::NavigationDenied: out = {BridgeErrorCode::invalid_request, "URL is not allowed by navigation policy"}; return true;
    case Error::ExternalUrlTooLarge: out = {BridgeErrorCode::invalid_request, "External URL is too large"}; return true;
    case Error::InvalidDialogOptions: out = {BridgeErrorCode::invalid_request, "Dialog options are invalid"}; return true;
    case Error::DialogFieldTooLarge: out = {BridgeErrorCode::invalid_request, "Dialog field is too large"}; return true;
    case Error::InvalidTrayOptions: out = {BridgeErrorCode::invalid_request, "Tray options are invalid"}; return true;
    case Error::TrayFieldTooLarge: out = {BridgeErrorCode::invalid_request, "Tray field is too large"}; return true;
    case Error::InvalidPlatformFeature: out = {BridgeErrorCode::invalid_request, "Platform feature is invalid"}; return true;
    case Error::DuplicateWindowId: out = {BridgeErrorCode::invalid_request, "Window id already exists"}; return true;
    case Error::InvalidViewWindowId: out = {BridgeErrorCode::invalid_request, "view windowId must be a non-negative integer"}; return true;
    case Error::CrossWindowViewDenied: out = {BridgeErrorCode::invalid_request, "view windowId must match the calling window"}; return true;
    case Error::ViewLimitReached: out = {BridgeErrorCode::invalid_request, "View limit reached"}; return true;
    case Error::DuplicateViewLabel: out = {BridgeErrorCode::invalid_request, "View label already exists"}; return true;
    case Error::ViewRoleTooLarge: out = {BridgeErrorCode::invalid_request, "View role is too large"}; return true;
    case Error::ViewAccessibilityLabelTooLarge: out = {BridgeErrorCode::invalid_request, "View accessibility label is too large"}; return true;
    case Error::ViewTextTooLarge: out = {BridgeErrorCode::invalid_request, "View text is too large"}; return true;
    case Error::WidgetNodeLimitReached: out = {BridgeErrorCode::internal_error, "Canvas widget node limit reached"}; return true;
    // Also the answer for a GPU setting whose name is not in its table, for example gpuAlphaMode
    // "straight", so this text does not prove that the kind itself was wrong.
    case Error::UnsupportedViewKind: out = {BridgeErrorCode::invalid_request, "This backend does not support this native view kind yet"}; return true;
    // A new Error value compiles without a case and lands here, so the page gets the general
    // message until a case is added.
    default: return false;
  }
}

}  // namespace

// The name of an error does not decide its code: Error::InvalidRequest has no case in the switch,
// so it is reported as internal_error and not as invalid_request.
BridgeErrorCode builtinBridgeErrorCode(Error error) {
  BuiltinErrorEntry entry{};
  return findBuiltinEntry(error, entry) ? entry.code : BridgeErrorCode::internal_error;
}

std::string_view builtinBridgeErrorMessage(Error error) {
  BuiltinErrorEntry entry{};
  // The view points at a literal and not into entry, so it stays valid after the local is gone.
  // The fallback text keeps the result non-empty.
  return findBuiltinEntry(error, entry) ? entry.message : std::string_view("Native command failed");
}

std::string_view writeBuiltinErrorResponse(std::span<char> buffer, std::string_view id, Error error) {
  // The switch runs twice with the same error, so both halves come from the same case. For
  // WindowNotFound the page gets invalid_request with "Window was not found".
  return writeErrorResponse(buffer, id, builtinBridgeErrorCode(error), builtinBridgeErrorMessage(error));
}

}  // namespace teskar
