/*
 * Checks an address first, then gives it to the installed handler or, with none, to the desktop's
 * browser. A handler therefore sees only addresses that passed the check, and open reports true
 * for them.
 */
#include "AmbrelAccount/views/AmbrelURLOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include "AmbrelAccount/AmbrelOtherApp.h"

namespace {
std::function<void(const std::string&)>& handler() {
  static std::function<void(const std::string&)> h;
  return h;
}
}  // namespace

namespace AmbrelURLOpener {

bool open(const std::string& url) {
  if (!AmbrelOtherApp::isOpenable(url)) return false;
  if (handler()) {
    handler()(url);
    return true;
  }
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void setHandler(std::function<void(const std::string&)> h) { handler() = std::move(h); }

}  // namespace AmbrelURLOpener
