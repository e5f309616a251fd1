/*
 * Answers modal panels and alerts from two separate queues without waiting for a user. A script
 * must be queued before runModal, which takes the front answer, stores the response in the
 * settings and files a copy of them in the shown list. Open and save panels share one runModal and
 * one queue.
 */
#include "teskar/host/macos/stand_in/panels.hpp"

#include "teskar/host/macos/stand_in/desktop.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

bool ModalPanels::scriptPanel(PanelScript script) {
  if (panel_scripts_.size() >= kMaxScripts || script.paths.size() > kMaxScriptPaths) return false;
  panel_scripts_.push_back(std::move(script));
  return true;
}

bool ModalPanels::scriptAlert(int response) {
  if (alert_scripts_.size() >= kMaxScripts) return false;
  alert_scripts_.push_back(response);
  return true;
}

PanelScript ModalPanels::nextPanelAnswer() {
  if (panel_scripts_.empty()) return PanelScript{kModalResponseCancel, {}};
  PanelScript script = std::move(panel_scripts_.front());
  panel_scripts_.pop_front();
  return script;
}

int ModalPanels::nextAlertAnswer() {
  if (alert_scripts_.empty()) return kAlertFirstButtonReturn;
  int response = alert_scripts_.front();
  alert_scripts_.pop_front();
  return response;
}

void ModalPanels::record(ShownModal shown) {
  // At the limit the oldest record is dropped, so the list holds the latest 4096.
  if (shown_.size() >= kMaxShown) shown_.pop_front();
  shown_.push_back(std::move(shown));
}

int SavePanel::runModal() {
  PanelScript answer = panels_.nextPanelAnswer();
  // A panel can be run again, and a cancelled run must not leave the earlier choice behind.
  urls_.clear();
  if (answer.response == kModalResponseOK) {
    const std::string& working_directory = panels_.world().mainBundle().working_directory;
    for (const std::string& path : answer.paths) urls_.push_back(fileURLWithPath(path, working_directory));
  }
  settings_.response = answer.response;
  panels_.record(settings_);
  return answer.response;
}

std::optional<std::string> SavePanel::URL() const {
  if (urls_.empty()) return std::nullopt;
  return urls_.front();
}

int Alert::runModal() {
  int response = panels_.nextAlertAnswer();
  settings_.response = response;
  panels_.record(settings_);
  return response;
}

}  // namespace teskar::stand_in
