/*
 * Turns the address the browser opens into four optional texts, then sorts them into an outcome.
 * An address that does not parse leaves all four absent, which outcome() reads as failed.
 */
#include "AmbrelAccount/AmbrelBrowserReturn.h"

#include <QUrl>
#include <QUrlQuery>

AmbrelBrowserReturn AmbrelBrowserReturn::fromURL(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  AmbrelBrowserReturn result;
  if (!parsed.isValid()) return result;
  const QUrlQuery query(parsed);
  const auto item = [&](const char* name) -> std::optional<std::string> {
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
      if (key == QLatin1String(name)) {
        // The first item of a name settles it even when empty: "ok=&ok=1" gives an absent ok, not
        // "1".
        if (value.isEmpty()) return std::nullopt;
        return value.toStdString();
      }
    }
    return std::nullopt;
  };
  result.ok = item("ok");
  result.handoff = item("handoff");
  result.error = item("error");
  result.state = item("state");
  return result;
}

AmbrelBrowserReturn::Outcome AmbrelBrowserReturn::outcome() const {
  // An absent optional never equals a text, so a missing ok falls through to the error test and a
  // missing error means failed.
  if (ok == "1") return handoff ? Outcome::link : Outcome::signedUp;
  return error == "cancelled" ? Outcome::cancelled : Outcome::failed;
}
