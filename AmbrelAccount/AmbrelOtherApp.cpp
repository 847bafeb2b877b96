/*
 * Answers what the grid needs to know about a tile: where its icon is, how its collection is
 * titled and which addresses are acceptable. A shipped icon is found by looking the slug up in a
 * fixed list, which also guards the resource path built from it. The icon on the site has no such
 * list, so there the slug must pass isSafeSlug() before the address is given out.
 */
#include "AmbrelAccount/AmbrelOtherApp.h"

#include <cctype>
#include <map>

#include "AmbrelAccount/AmbrelSettings.h"
#include "platform/base/Resources.h"
#include "platform/net/Url.h"

std::optional<std::string> AmbrelOtherApp::iconName() const {
  if (!bundledIcons().count(slug)) return std::nullopt;
  return "AmbrelApp-" + slug;
}

std::optional<std::string> AmbrelOtherApp::iconURL() const {
  const std::string text = std::string(AmbrelSettings::siteURL) + "img/icons/" + slug + ".png";
  if (!isSafeSlug(slug) || !net::isHttpsUrl(text)) return std::nullopt;
  return text;
}

std::optional<std::string> AmbrelOtherApp::bundledIconPath() const {
  const auto name = iconName();
  if (!name) return std::nullopt;
  return base::resourcePath(*name, "png", "AmbrelApps");
}

const std::set<std::string>& AmbrelOtherApp::bundledIcons() {
  static const std::set<std::string> icons = {
      "tolvane", "chordwell", "metrika", "scaleboard", "spectra",   "loudness-meter", "tuner",    "compressor",
      "limiter", "gate",      "de-esser", "multiband", "equalizer", "tape",           "reverb",
  };
  return icons;
}

const std::vector<std::string>& AmbrelOtherApp::collectionOrder() {
  static const std::vector<std::string> order = {"apps", "analyzers", "dynamics", "eq-mastering", "effects"};
  return order;
}

// The table holds titles the rule below cannot produce, such as "EQ & Mastering", which would come
// out as "Eq Mastering". An unknown "drum-kits" becomes "Drum Kits".
std::string AmbrelOtherApp::title_of(const std::string& collection) {
  static const std::map<std::string, std::string> known = {{"apps", "Apps"},
                                                           {"analyzers", "Analyzers"},
                                                           {"dynamics", "Dynamics"},
                                                           {"eq-mastering", "EQ & Mastering"},
                                                           {"effects", "Effects"}};
  if (auto it = known.find(collection); it != known.end()) return it->second;
  std::string title;
  std::size_t start = 0;
  // For "a-b" `start` goes 0, 2, 4 and the loop ends. After a trailing dash it equals the size,
  // where substr still gives an empty piece, which is skipped like that of a double dash.
  while (start <= collection.size()) {
    std::size_t end = collection.find('-', start);
    if (end == std::string::npos) end = collection.size();
    std::string piece = collection.substr(start, end - start);
    if (!piece.empty()) {
      piece[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
      if (!title.empty()) title += ' ';
      title += piece;
    }
    start = end + 1;
  }
  return title;
}

bool AmbrelOtherApp::isSafeSlug(const std::string& slug) {
  if (slug.empty()) return false;
  for (std::size_t i = 0; i < slug.size(); ++i) {
    // Unsigned, because the character functions are undefined for negative values.
    const unsigned char c = static_cast<unsigned char>(slug[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      continue;
    }
    if (c != '%' || i + 2 >= slug.size() || !std::isxdigit(static_cast<unsigned char>(slug[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(slug[i + 2]))) {
      return false;
    }
    // Both digits were checked above, so stoi cannot throw. "%20" gives 32 and passes; "%2F" gives
    // 47, the slash, and is refused, as is "%2e", a dot.
    const int byte = std::stoi(slug.substr(i + 1, 2), nullptr, 16);
    if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == '\\' || byte == '.') return false;
    // Skips the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  return true;
}

bool AmbrelOtherApp::isOpenable(const std::string& url) { return net::isHttpsUrl(url); }
