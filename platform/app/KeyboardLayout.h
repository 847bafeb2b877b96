#pragma once
// The user's keyboard layout, through xkbcommon: what a physical key types.
// Made from the X server's keymap, or from layout names (the system's
// keyboard configuration where the window system does not share its keymap).
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace app {

class KeyboardLayout {
 public:
  // Rules, model, layout, variant and options, as setxkbmap takes them; an
  // empty field takes xkbcommon's default (or its XKB_DEFAULT_* variable).
  struct Names {
    std::string rules, model, layout, variant, options;
  };

  // The keymap and the active layout of the X server's core keyboard, or null.
  static std::unique_ptr<KeyboardLayout> fromX11(xcb_connection_t* connection);
  // Null when xkbcommon cannot compile the names.
  static std::unique_ptr<KeyboardLayout> fromNames(const Names& names);
  // The names of the system's keyboard configuration file (XKBMODEL,
  // XKBLAYOUT, XKBVARIANT, XKBOPTIONS lines, values optionally quoted).
  static Names namesFromKeyboardConfig(const std::string& text);
  // XKB_DEFAULT_LAYOUT when set (xkbcommon then reads every XKB_DEFAULT_*),
  // else /etc/default/keyboard, else xkbcommon's defaults.
  static Names systemNames();

  ~KeyboardLayout();
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  // What the key of that evdev code types with no modifier in the active
  // layout; none when it types nothing (a modifier, a dead key).
  std::optional<std::string> charactersForEvdev(std::uint16_t evdev) const;

  // The active layout of a keymap of several (0 is the first).
  std::uint32_t layoutIndex() const { return layout_; }
  void setLayoutIndex(std::uint32_t index);
  std::uint32_t layoutCount() const;

 private:
  struct PrivateData;
  explicit KeyboardLayout(std::unique_ptr<PrivateData> data, std::uint32_t layout);
  std::unique_ptr<PrivateData> d_;
  std::uint32_t layout_ = 0;
};

}  // namespace app
