// The list of the maker's other apps: from the configuration, else the built-in
// table; without this program; sorted by name as a file browser would.

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <map>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/base/MainQueue.h"
#include "platform/net/HttpSession.h"

namespace {

// Builds the list of sibling apps to show and fetches their icons. Rows come from the loaded
// configuration when it has any, otherwise from the constant table, and both kinds get their link
// from the same slug lookup. The program's own row is then dropped and the rest sorted by name
// under the system's language rules. Icons are loaded one at a time on request, and the completion
// receives either PNG bytes or nothing.
struct Product {
  const char* slug;
  const char* name;
  bool soon;
  const char* collection;
};

// Grouped in the order of the collections; this program's own row first.
const Product kProducts[] = {
    {"tolvane", "Tolvane", false, "apps"},
    {"chordwell", "Chordwell", false, "apps"},
    {"metrika", "Metrika", false, "apps"},
    {"scaleboard", "Scaleboard", true, "apps"},
    {"spectra", "Spectra", false, "analyzers"},
    {"loudness-meter", "Loudness Meter", false, "analyzers"},
    {"phase-scope", "Phase Scope", true, "analyzers"},
    {"tuner", "Tuner", false, "analyzers"},
    {"stereo-field", "Stereo Field", true, "analyzers"},
    {"spectra-live", "Spectra Live", false, "analyzers"},
    {"compressor", "Compressor", false, "dynamics"},
    {"limiter", "Limiter", false, "dynamics"},
    {"gate", "Gate", true, "dynamics"},
    {"de-esser", "De-Esser", false, "dynamics"},
    {"transient-shaper", "Transient Shaper", true, "dynamics"},
    {"multiband", "Multiband", true, "dynamics"},
    {"equalizer", "Equalizer", false, "eq-mastering"},
    {"linear-eq", "Linear EQ", true, "eq-mastering"},
    {"mastering-chain", "Mastering Chain", true, "eq-mastering"},
    {"tape", "Tape", false, "eq-mastering"},
    {"reverb", "Reverb", true, "effects"},
};

struct StoreEntry {
  const char* id;
  const char* onlyOn;  // the platform word the entry applies to; null: every other
};

const std::map<std::string, StoreEntry>& storeIds() {
  static const std::map<std::string, StoreEntry> ids = {
      {"tolvane", {"6450000001", nullptr}},   {"chordwell", {"6450000002", nullptr}},
      {"metrika", {"6450000003", nullptr}},   {"spectra", {"6450000004", nullptr}},
      {"compressor", {"6450000005", nullptr}}, {"equalizer", {"6450000006", nullptr}},
      {"scaleboard", {"6450000007", "ios"}},
  };
  return ids;
}

// A slug with a store entry valid on this platform links to the store, any other to its page on
// the site. So scaleboard gives app/id6450000007 on ios and apps/scaleboard/ elsewhere. The slug
// goes into the address unescaped, so callers must pass a safe one.
std::string pageFor(const std::string& slug) {
  auto it = storeIds().find(slug);
  if (it != storeIds().end() && (!it->second.onlyOn || AmbrelAccount::platform() == std::string(it->second.onlyOn))) {
    return std::string(AmbrelSettings::storeURL) + "app/id" + it->second.id;
  }
  return std::string(AmbrelSettings::siteURL) + "apps/" + slug + "/";
}

QCollator nameCollator() {
  // The C locale names no language; compare as English then.
  QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  // Digits compare as numbers, so a name ending in 2 sorts before the same name ending in 10.
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

}  // namespace

// Strips the brand in front, then the host suffix behind, so "Ambrel Vurid Tuner" becomes "Tuner".
// The prefix is cut only when something follows it, which keeps a name made of the prefix alone
// from becoming empty.
std::string AmbrelAccount::shortName(const std::string& name) {
  static const std::string prefix = "Ambrel Vurid ";
  const std::string suffix = AmbrelSettings::hostSuffix;
  std::string result = name;
  if (result.size() > prefix.size() && result.compare(0, prefix.size(), prefix) == 0) result = result.substr(prefix.size());
  if (!suffix.empty() && result.size() >= suffix.size() &&
      result.compare(result.size() - suffix.size(), suffix.size(), suffix) == 0) {
    result.resize(result.size() - suffix.size());
  }
  return result;
}

std::vector<AmbrelOtherApp> AmbrelAccount::otherApps() const {
  std::vector<AmbrelOtherApp> apps;
  // An absent or empty configured list falls back to the table. The two sources are never mixed.
  if (config_ && config_->apps && !config_->apps->empty()) {
    for (const AmbrelConfig::App& entry : *config_->apps) {
      // A slug from the server becomes part of addresses: only a safe one is taken.
      if (!AmbrelOtherApp::isSafeSlug(entry.slug)) continue;
      AmbrelOtherApp app;
      app.slug = entry.slug;
      app.name = shortName(entry.name.value_or(entry.slug));
      app.url = pageFor(entry.slug);
      // An app with no platform listed is not out yet, so it is shown as coming soon.
      app.soon = !entry.platforms || entry.platforms->empty();
      // A configured collection wins; without one, the kind "app" goes under apps and everything
      // else under effects.
      app.collection = entry.collection ? *entry.collection : (entry.kind == std::string("app") ? "apps" : "effects");
      apps.push_back(std::move(app));
    }
  } else {
    for (const Product& p : kProducts) apps.push_back({p.slug, p.name, pageFor(p.slug), p.soon, p.collection});
  }
  // The own row is removed by slug, not by name, and after both branches, so it applies to either
  // source.
  apps.erase(std::remove_if(apps.begin(), apps.end(), [this](const AmbrelOtherApp& a) { return a.slug == app_; }),
             apps.end());
  const QCollator collator = nameCollator();
  // The stable sort keeps the source order for names the collator finds equal, such as two that
  // differ only in case.
  std::stable_sort(apps.begin(), apps.end(), [&collator](const AmbrelOtherApp& a, const AmbrelOtherApp& b) {
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
  });
  return apps;
}

// Without an icon address the completion still runs later, from the main queue, and never inside
// this call; the returned task is then null. Once alive_ is gone the completion is not called at
// all.
std::shared_ptr<net::HttpTask> AmbrelAccount::loadIcon(const AmbrelOtherApp& app,
                                                       std::function<void(std::optional<std::string>)> completion) {
  std::weak_ptr<bool> alive = alive_;
  const auto url = app.iconURL();
  if (!url) {
    base::MainQueue::shared().async([alive, completion = std::move(completion)] {
      if (alive.lock()) completion(std::nullopt);
    });
    return nullptr;
  }
  net::HttpRequest request;
  request.url = *url;
  request.headers.set("Accept", "image/png");
  request.idleTimeout = std::chrono::seconds(15);
  request.maxResponseBytes = kMaxIconBytes;
  return context_.http->send(std::move(request), [alive, completion = std::move(completion)](net::HttpResult result) {
    if (!alive.lock()) return;
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // The body must begin with the eight PNG signature bytes, so an error page sent with status
    // 200 is refused. A shorter body merely compares unequal.
    if (!result.ok() || result.status != 200 || result.body.compare(0, signature.size(), signature) != 0) {
      completion(std::nullopt);
      return;
    }
    completion(std::move(result.body));
  });
}
