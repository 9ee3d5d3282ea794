#include "engine/plat_linux/SystemAlert.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

// Alerts come from any thread (a save that fails, a network reply, the main thread). The lock is
// held across the presenter's call, so a presenter that is replaced or cleared is never called
// again once setAlertPresenter returns: the window can go away right after it. It is recursive so
// that a presenter may show an alert of its own.
struct Alerts {
    std::recursive_mutex lock;
    std::vector<AlertRecord> shown;
    std::function<void(const AlertRecord&)> presenter;
};

Alerts& alerts() {
    // Never destroyed: a thread may still show an alert while the program ends.
    static Alerts* a = new Alerts();
    return *a;
}

}  // namespace

void showAlert(const std::string& title, const std::string& message, const std::string& cancelButton,
               const std::string& otherButton) {
    Alerts& a = alerts();
    std::lock_guard<std::recursive_mutex> guard(a.lock);
    // This library sits below the engine's log, so the alert goes to stderr.
    std::fprintf(stderr, "[Alert] %s: %s [%s] [%s]\n", title.c_str(), message.c_str(), cancelButton.c_str(),
                 otherButton.c_str());
    a.shown.push_back({title, message, cancelButton, otherButton});
    if (!a.presenter)
        return;
    // A copy: the presenter may replace itself while it runs.
    const std::function<void(const AlertRecord&)> presenter = a.presenter;
    const AlertRecord record = a.shown.back();
    presenter(record);
}

std::vector<AlertRecord> alertsShown() {
    Alerts& a = alerts();
    std::lock_guard<std::recursive_mutex> guard(a.lock);
    return a.shown;
}

void clearAlerts() {
    Alerts& a = alerts();
    std::lock_guard<std::recursive_mutex> guard(a.lock);
    a.shown.clear();
}

void setAlertPresenter(std::function<void(const AlertRecord&)> shown) {
    Alerts& a = alerts();
    std::function<void(const AlertRecord&)> old;
    {
        std::lock_guard<std::recursive_mutex> guard(a.lock);
        old = std::move(a.presenter);
        a.presenter = std::move(shown);
    }
    // Whatever the old presenter holds is let go of outside the lock.
}

}  // namespace platform
