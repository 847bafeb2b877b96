/*
 * Answers what a key types by asking xkbcommon, with a compiled keymap and the index of the active
 * layout as its only state. The keymap comes either from the X server's keyboard or from layout
 * names, which can be read from the system's configuration text. Both factories return null unless
 * a keymap was made, so the other methods use it unchecked. Each query builds a fresh keyboard
 * state, so no modifier or dead key carries over from one to the next.
 */
#include "platform/app/KeyboardLayout.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <sstream>

#include "platform/base/FileManager.h"

namespace app {

struct KeyboardLayout::PrivateData {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  // Either pointer may still be null, as a factory that fails part-way drops its half-filled data
  // through this destructor.
  ~PrivateData() {
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
};

KeyboardLayout::KeyboardLayout(std::unique_ptr<PrivateData> data, std::uint32_t layout)
    : d_(std::move(data)), layout_(layout) {}

// Defined here, where PrivateData is complete, as the unique_ptr needs to delete it.
KeyboardLayout::~KeyboardLayout() = default;

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromX11(xcb_connection_t* connection) {
  if (!connection) return nullptr;
  // The extension must be set up on the connection before the device and keymap calls below can
  // work.
  if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return nullptr;
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  if (device < 0) return nullptr;
  auto data = std::make_unique<PrivateData>();
  data->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!data->context) return nullptr;
  data->keymap = xkb_x11_keymap_new_from_device(data->context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!data->keymap) return nullptr;
  // Stays at the first layout when the server's state cannot be read; the keymap alone is enough
  // to go on.
  std::uint32_t layout = 0;
  if (xkb_state* state = xkb_x11_state_new_from_device(data->keymap, connection, device)) {
    layout = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state_unref(state);
  }
  return std::unique_ptr<KeyboardLayout>(new KeyboardLayout(std::move(data), layout));
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromNames(const Names& names) {
  auto data = std::make_unique<PrivateData>();
  data->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!data->context) return nullptr;
  // An empty field becomes a null pointer, which makes xkbcommon take its default. The pointers
  // lead into `names`, which outlives the compile call.
  auto field = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  const xkb_rule_names rmlvo = {field(names.rules), field(names.model), field(names.layout), field(names.variant),
                                field(names.options)};
  data->keymap = xkb_keymap_new_from_names(data->context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!data->keymap) return nullptr;
  return std::unique_ptr<KeyboardLayout>(new KeyboardLayout(std::move(data), 0));
}

// Takes one assignment a line; the last one for a key wins. XKBLAYOUT="us,de" gives the layout
// us,de. A line commented out with # matches no key, because the # stays part of the name.
KeyboardLayout::Names KeyboardLayout::namesFromKeyboardConfig(const std::string& text) {
  Names names;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    key.erase(0, key.find_first_not_of(" \t"));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    // Quotes go only as a matching pair; the size test keeps a lone quote from counting as both
    // ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (key == "XKBMODEL") names.model = value;
    else if (key == "XKBLAYOUT") names.layout = value;
    else if (key == "XKBVARIANT") names.variant = value;
    else if (key == "XKBOPTIONS") names.options = value;
  }
  return names;
}

KeyboardLayout::Names KeyboardLayout::systemNames() {
  // Empty names leave every field null, so xkbcommon reads the environment itself.
  if (const char* layout = std::getenv("XKB_DEFAULT_LAYOUT"); layout && *layout) return {};
  std::string text;
  if (base::readRegularFile("/etc/default/keyboard", 64 * 1024, &text)) return namesFromKeyboardConfig(text);
  return {};
}

void KeyboardLayout::setLayoutIndex(std::uint32_t index) {
  // An index beyond the keymap is ignored and the active layout stays.
  if (index < layoutCount()) layout_ = index;
}

std::uint32_t KeyboardLayout::layoutCount() const { return xkb_keymap_num_layouts(d_->keymap); }

std::optional<std::string> KeyboardLayout::charactersForEvdev(std::uint16_t evdev) const {
  if (evdev == 0) return std::nullopt;
  xkb_state* state = xkb_state_new(d_->keymap);
  if (!state) return std::nullopt;
  // No modifier held, the active layout locked.
  xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout_);
  char text[64];
  // XKB key codes are evdev codes plus 8, so KEY_A, 30, is looked up as 38.
  const int length = xkb_state_key_get_utf8(state, evdev + 8u, text, sizeof text);
  xkb_state_unref(state);
  // The length excludes the closing NUL and is what the full text needs, so 64 or more means it
  // was cut short. Such text is refused rather than returned in part.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace app
