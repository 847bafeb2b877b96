#pragma once
// One tile of the grid of the maker's other apps.

#include <optional>
#include <set>
#include <string>
#include <vector>

struct AmbrelOtherApp {
  std::string slug;
  std::string name;
  std::string url;
  bool soon = false;
  std::string collection = "apps";

  bool operator==(const AmbrelOtherApp&) const = default;

  // "AmbrelApp-<slug>" when the program ships the app's icon.
  std::optional<std::string> iconName() const;
  // The icon on the maker's site; none when that address does not parse.
  std::optional<std::string> iconURL() const;
  // The shipped icon's file, found among the program's resources.
  std::optional<std::string> bundledIconPath() const;

  static const std::set<std::string>& bundledIcons();
  static const std::vector<std::string>& collectionOrder();
  static std::string title_of(const std::string& collection);

  // True for a slug that can stand as one path segment of an address: letters
  // a-z, digits and "-", or percent-escapes that decode to no "/", "\", "." or
  // control character.
  static bool isSafeSlug(const std::string& slug);
  // The only addresses a tile may open: https, as written.
  static bool isOpenable(const std::string& url);
};
