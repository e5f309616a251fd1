#pragma once

// The stand-in's application-modal open and save panels and alerts. Each
// `runModal` takes the next scripted answer of its kind (inject face) and
// records what was shown with every setting (observe face). Without a script
// a panel is cancelled and an alert answers its first button.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskar::stand_in {

class World;

inline constexpr int kModalResponseOK = 1;
inline constexpr int kModalResponseCancel = 0;
inline constexpr int kModalResponseStop = -1000;
inline constexpr int kModalResponseAbort = -1001;
inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertSecondButtonReturn = 1001;
inline constexpr int kAlertThirdButtonReturn = 1002;

inline constexpr int kAlertStyleWarning = 0;
inline constexpr int kAlertStyleInformational = 1;
inline constexpr int kAlertStyleCritical = 2;

// A scripted panel answer: the response and, for OK, the chosen paths.
struct PanelScript {
  int response = kModalResponseOK;
  std::vector<std::string> paths;
};

// One panel or alert as it was shown, and its answer.
struct ShownModal {
  enum class Kind : std::uint8_t { open, save, alert };
  Kind kind = Kind::open;
  int response = 0;
  // Panels.
  std::string title;
  std::optional<std::string> directory_url;
  std::string name_field;
  std::vector<std::string> allowed_content_types;  // empty: every file
  bool can_choose_files = false;
  bool can_choose_directories = false;
  bool allows_multiple_selection = false;
  // Alerts.
  int alert_style = kAlertStyleWarning;
  std::optional<std::string> message_text;
  std::optional<std::string> informative_text;
  std::optional<std::string> window_title;
  std::vector<std::string> buttons;
};

class ModalPanels {
 public:
  static constexpr std::size_t kMaxScripts = 256;
  static constexpr std::size_t kMaxScriptPaths = 4096;
  static constexpr std::size_t kMaxShown = 4096;

  explicit ModalPanels(World& world) : world_(world) {}

  // Inject face: answers for the next panels (open or save) and alerts, in
  // order. False when the queue is full or a script has too many paths.
  bool scriptPanel(PanelScript script);
  bool scriptAlert(int response);

  // Observe face, oldest first.
  const std::deque<ShownModal>& shown() const { return shown_; }

 private:
  friend class SavePanel;
  friend class OpenPanel;
  friend class Alert;

  PanelScript nextPanelAnswer();
  int nextAlertAnswer();
  void record(ShownModal shown);
  World& world() { return world_; }

  World& world_;
  std::deque<PanelScript> panel_scripts_;
  std::deque<int> alert_scripts_;
  std::deque<ShownModal> shown_;
};

// A save panel. The chosen file URL is available after an OK answer.
class SavePanel {
 public:
  explicit SavePanel(ModalPanels& panels) : panels_(panels) { settings_.kind = ShownModal::Kind::save; }

  void setTitle(std::string_view title) { settings_.title = title; }
  void setDirectoryURL(std::string_view url) { settings_.directory_url = std::string(url); }
  void setNameFieldStringValue(std::string_view name) { settings_.name_field = name; }
  // Empty: every file may be chosen.
  void setAllowedContentTypes(std::vector<std::string> types) { settings_.allowed_content_types = std::move(types); }
  int runModal();
  std::optional<std::string> URL() const;

 protected:
  ModalPanels& panels_;
  ShownModal settings_;
  std::vector<std::string> urls_;
};

class OpenPanel : public SavePanel {
 public:
  explicit OpenPanel(ModalPanels& panels) : SavePanel(panels) { settings_.kind = ShownModal::Kind::open; }

  void setCanChooseFiles(bool yes) { settings_.can_choose_files = yes; }
  void setCanChooseDirectories(bool yes) { settings_.can_choose_directories = yes; }
  void setAllowsMultipleSelection(bool yes) { settings_.allows_multiple_selection = yes; }
  // The chosen file URLs in the panel's order, after an OK answer.
  const std::vector<std::string>& URLs() const { return urls_; }
};

class Alert {
 public:
  explicit Alert(ModalPanels& panels) : panels_(panels) { settings_.kind = ShownModal::Kind::alert; }

  void setAlertStyle(int style) { settings_.alert_style = style; }
  void setMessageText(std::string_view text) { settings_.message_text = std::string(text); }
  void setInformativeText(std::string_view text) { settings_.informative_text = std::string(text); }
  void setWindowTitle(std::string_view title) { settings_.window_title = std::string(title); }
  void addButtonWithTitle(std::string_view title) { settings_.buttons.emplace_back(title); }
  // kAlertFirstButtonReturn + n for the n-th button, or another response.
  int runModal();

 private:
  ModalPanels& panels_;
  ShownModal settings_;
};

}  // namespace teskar::stand_in
