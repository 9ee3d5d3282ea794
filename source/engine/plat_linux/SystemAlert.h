#pragma once
// Linux stand-in for the system alert view (platform::showAlert, engine/platform.h): the alert is
// written to stderr and kept, so tests can see what the player would have been shown. A host with
// a window also shows it there (setAlertPresenter).

#include <functional>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace platform {

struct AlertRecord {
    std::string title;
    std::string message;
    std::string cancelButton;
    std::string otherButton;
};

// Alerts shown so far, oldest first (a copy: alerts may come from any thread meanwhile).
std::vector<AlertRecord> alertsShown();
void clearAlerts();

// Where the player sees each alert besides the log (the desktop window); empty: only the log and
// the record, as when headless. Any thread: once it returns, the presenter it replaces is not
// being called and never will be again.
void setAlertPresenter(std::function<void(const AlertRecord&)> presenter);

}  // namespace platform
