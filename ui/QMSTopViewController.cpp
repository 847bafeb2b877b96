/*
 * Builds the top bar's menus and carries out what is chosen in them. A menu method reads the
 * project's current value through project(), asks the shared coordinator for the present devices
 * or units, and adds items whose captured value goes to a qmi_ method when chosen; that method
 * passes it to the project controller. Keys from qms_menu_key let freshly built records be matched
 * with the stored ones by value. Volume, mute and tempo take a second step: they are stored in the
 * project first and then sent to the coordinator. Without a project the menus still fill, but
 * choices that change the project do nothing.
 */
#include "ui/QMSTopViewController.h"

#include <QFont>
#include <QMenu>
#include <algorithm>
#include <map>

#include "engine/core/QMSLocalization.h"
#include "engine/core/QMSLogic.h"
#include "engine/core/QMSProjectInfoController.h"
#include "ui/documents/QMSDocument.h"
#include "ui/documents/QMSDocumentController.h"
#include "ui/documents/QMSShellSeams.h"
#include "engine/records/QMSAudioDeviceInfo.h"
#include "engine/records/QMSAudioNodeInfo.h"
#include "engine/records/QMSMIDIDeviceInfo.h"
#include "platform/app/Workspace.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/FontLibrary.h"
#include "theory/QMSChordController.h"
#include "ui/QMSTopBarCoordinator.h"
#include "wrenlow/ui/WRLMenuItem.h"

namespace {

// Falls back to the English text itself when no localisation is loaded, so a title is not lost for
// want of a table.
std::string localised(const std::string& english) {
  const QMSLocalization* localization = QMSLogic::shared().qms_localization();
  return localization ? localization->text(english) : english;
}

// Menu titles are in the 12-point system face, 12 pixels high at scale 1.
QFont menuFont() {
  QFont font(QString::fromStdString(gfx::FontLibrary::kSystemFace));
  font.setPixelSize(12);
  return font;
}

using Weak = std::weak_ptr<QMSTopViewController>;

// An item of `menu` titled `title`, representing `key`, ticked when `on`;
// choosing it runs `action` on the controller while the controller lives.
WRLMenuItem* addItem(QMenu& menu, const std::string& title, base::Value key, bool on,
                     std::function<void(QMSTopViewController&)> action, Weak owner) {
  auto* item = new WRLMenuItem(QString::fromStdString(title), &menu);
  item->setFont(menuFont());
  item->setRepresentedObject(std::move(key));
  item->setCheckable(true);
  item->setChecked(on);
  // Without an action no block is set: such items only carry a submenu or show the current choice.
  if (action)
    item->setAction_block([owner = std::move(owner), action = std::move(action)](WRLMenuItem*) {
      // The lock also keeps the controller alive while the action runs; if it has already gone,
      // the choice is dropped.
      if (auto controller = owner.lock()) action(*controller);
    });
  menu.addAction(item);
  return item;
}

QMenu* addSubmenu(QMenu& menu, QAction* carrier, const std::string& title) {
  // QAction::setMenu does not take ownership, so the submenu is given the outer menu as its parent
  // and is destroyed with it.
  auto* sub = new QMenu(QString::fromStdString(title), &menu);
  sub->setFont(menuFont());
  carrier->setMenu(sub);
  return sub;
}

}  // namespace

// Controllers must be owned by a shared_ptr: the menus call weak_from_this(), which would give an
// empty pointer for one built any other way, and their items would then do nothing.
std::shared_ptr<QMSTopViewController> QMSTopViewController::make(QMSDocument* document) {
  auto controller = std::make_shared<QMSTopViewController>();
  controller->initControllerWithDocument(document);
  return controller;
}

// Looked up again at each use instead of being cached; the result is null when there is no
// document controller, so callers have to test it.
std::shared_ptr<QMSProjectInfoController> QMSTopViewController::project() const {
  const auto documentController = qms_document_controller();
  return documentController ? documentController->qms_project_info_controller() : nullptr;
}

// --- keys and names ---

base::Value QMSTopViewController::qms_menu_key(const QMSMIDIDeviceInfo* record) {
  // A missing record gives the null value, which never equals a real record's key because that is
  // an array of type and identifier.
  if (!record) return {};
  return base::Array{record->qms_midi_device_type(), record->qms_guid_midi_device()};
}

// The key is the device identifier followed by the list of channels. A device with no channels
// chosen gives [guid, []], while its first pair gives [guid, [1, 2]], so the device's own entry
// and its pairs stay distinct.
base::Value QMSTopViewController::qms_menu_key(const QMSAudioDeviceInfo* choice) {
  if (!choice) return {};
  const auto device = choice->qms_audio_device_model();
  base::Array channels;
  if (const auto out = choice->qms_output_channels())
    for (std::int64_t c : *out) channels.emplace_back(c);
  // A choice without a device model still gets an array key, with an empty identifier, unlike a
  // null choice.
  return base::Array{device ? device->guid() : std::string(), channels};
}

// The type is part of the key, so a MIDI slot and a unit slot cannot match even if their
// identifiers were equal. A null slot gives the null value, which differs from the key of the void
// slot.
base::Value QMSTopViewController::qms_menu_key(const QMSAudioNodeInfo* slot) {
  if (!slot) return {};
  const std::uint64_t type = slot->qms_audio_node_info_type();
  std::string identity;
  // An empty unit position shows as "None", like the void slot.
  if (type == QMSAudioNodeInfo::kVoid || (type == QMSAudioNodeInfo::kAudioUnit && !slot->qms_audio_node())) {
    // Both kinds of empty slot share this key, so an effect position whose unit is absent selects
    // the same "None" item as a void one.
    return base::Array{static_cast<std::int64_t>(QMSAudioNodeInfo::kVoid), std::string("Void")};
  } else if (type == QMSAudioNodeInfo::kMidiOutput) {
    // A MIDI slot with no device keeps an empty identity, which sets it apart from slots that name
    // a destination.
    if (const auto device = slot->qms_audio_midi_device()) identity = device->qms_guid_midi_device();
  } else if (const auto node = slot->qms_audio_node()) {
    identity = node->qms_guid_comp_desc();
  }
  return base::Array{static_cast<std::int64_t>(type), identity};
}

std::string QMSTopViewController::qms_plugin_store_page(const char* category) {
  const std::string stored = base::UserDefaults::standard().string("TLPluginStoreAddress");
  // Without a store of its own, the LV2 project's list of plug-in projects,
  // where free instruments and effects for Linux are found.
  if (stored.empty()) return "https://lv2plug.in/pages/projects.html";
  // The category is appended as it stands, without escaping, so it must already be fit for a
  // query; the callers here pass "instrument" and "fx".
  return stored + "/plugins/free_plugins?category=" + category;
}

// --- menus ---

void QMSTopViewController::qms_generic_interface_devices(QMenu& menu) {
  const auto project = this->project();
  // -1 matches none of the modes offered below, which run from 0 to 3, so without a project
  // nothing is ticked.
  const std::int64_t current = project ? project->qms_interface_device() : -1;
  auto mode = [&](const char* title, std::int64_t value) {
    // The same number serves as the item's key, its tick test and the value stored on choice. With
    // a current mode of 2, only "Keyboard" is ticked.
    addItem(menu, localised(title), value, value == current,
            [value](QMSTopViewController& c) { c.qmi_changed_generic_device(value); }, weak_from_this());
  };
  mode("Any", 0);
  menu.addSeparator();
  mode("Midi", 3);
  mode("Keyboard", 2);
  mode("Virtual Piano", 1);
}

void QMSTopViewController::qms_midi_devices(QMenu& menu) {
  const auto project = this->project();
  const auto current = project ? project->qms_midi_device_input_info() : nullptr;
  // Taken once before the loop. With no input chosen it is null and no source below can be ticked,
  // since their keys are arrays.
  const base::Value currentKey = qms_menu_key(current.get());
  for (auto special : {QMSMIDIDeviceInfo::QMSMIDIDeviceNone(), QMSMIDIDeviceInfo::QMSMIDIDeviceAny()}) {
    // Type 0 is the "None" record; the other one in this list is titled "Any". Both are captured
    // as they are, so choosing one stores that special record in the project.
    const char* title = special->qms_midi_device_type() == 0 ? "None" : "Any";
    addItem(menu, localised(title), qms_menu_key(special.get()), false,
            [special](QMSTopViewController& c) { c.qmi_changed_midi_device(special); }, weak_from_this());
    menu.addSeparator();
  }
  for (const auto& source : QMSTopBarCoordinator::shared().qms_manager_avaible_midi_device_input()) {
    if (!source) continue;
    // A fresh record is made for each source, so it is a different object from the project's even
    // for the same endpoint. The tick therefore compares keys, not pointers, and the item's action
    // keeps the record alive after this loop.
    auto record = std::make_shared<QMSMIDIDeviceInfo>();
    record->qms_set_midi_source(source);
    const base::Value key = qms_menu_key(record.get());
    addItem(menu, source->displayName(), key, key == currentKey,
            [record](QMSTopViewController& c) { c.qmi_changed_midi_device(record); }, weak_from_this());
  }
}

void QMSTopViewController::qms_midi_channels(QMenu& menu, bool input) {
  const auto project = this->project();
  // -1 stands for no known channel: there is no project, or the output side has none set. It lies
  // outside 1 to 16, so no numbered item is ticked.
  std::int64_t current = -1;
  if (project) current = input ? project->qms_midi_channel_input() : project->qms_midi_channel_output().value_or(-1);
  // "All" is stored as channel 0, while the numbered items store the channel as shown, counted
  // from 1.
  addItem(menu, localised("All"), 0, false, [input](QMSTopViewController& c) { c.qmi_changed_midi_channel_input(0, input); },
          weak_from_this());
  menu.addSeparator();
  for (std::int64_t channel = 1; channel <= 16; ++channel)
    addItem(menu, std::to_string(channel), channel, channel == current,
            [channel, input](QMSTopViewController& c) { c.qmi_changed_midi_channel_input(channel, input); },
            weak_from_this());
}

void QMSTopViewController::qms_mode_scale_note(QMenu& menu) {
  const auto project = this->project();
  const QMSChordController* chords = QMSLogic::shared().qms_chord();
  // Without a chord controller the menu still offers -1 and the twelve notes 0 to 11. The value -1
  // is set apart by a separator when the loop meets it.
  const std::vector<std::int64_t> values =
      chords ? chords->qms_note_values() : std::vector<std::int64_t>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (std::int64_t note : values) {
    // The project is tested before it is read, so the menu can be filled without one; then no note
    // is ticked.
    addItem(menu, QMSChordController::qms_note_name(note), note, project && note == project->qms_mode_scale_note(),
            [note](QMSTopViewController& c) { c.qmi_show_mode_note(note); }, weak_from_this());
    if (note == -1) menu.addSeparator();
  }
}

void QMSTopViewController::qms_mode_scale(QMenu& menu) {
  const auto project = this->project();
  const QMSChordController* chords = QMSLogic::shared().qms_chord();
  const std::vector<std::uint64_t> kinds = chords ? chords->qms_key_scale() : std::vector<std::uint64_t>{0, 1, 2};
  for (std::uint64_t kind : kinds) {
    // The scale kinds are unsigned, but the key, the comparison and the stored value use the
    // signed type, so the conversion is made once here for all three.
    const auto value = static_cast<std::int64_t>(kind);
    addItem(menu, QMSChordController::qms_key_scale_name_for_enum(kind), value,
            project && value == project->qms_mode_scale(), [value](QMSTopViewController& c) { c.qmi_show_mode(value); },
            weak_from_this());
    // Kind 0 is followed by a separator, wherever it stands in the list, which sets it apart from
    // the kinds after it.
    if (kind == 0) menu.addSeparator();
  }
}

void QMSTopViewController::qms_audio_hal_output_devices(QMenu& menu) {
  const auto project = this->project();
  // Wraps a choice into an item action. The shared_ptr is copied into the closure because the item
  // is chosen long after this method has returned.
  auto choose = [](std::shared_ptr<QMSAudioDeviceInfo> choice) {
    return [choice](QMSTopViewController& c) { c.qmi_changed_audio_output_hal(choice); };
  };
  auto none = std::make_shared<QMSAudioDeviceInfo>();
  none->setQms_audio_device_model(QMSAudioDeviceModel::QMSAudioDeviceNone());
  const auto current = project ? project->qms_audio_output_hal() : nullptr;
  // No output is the None item itself, not a second "None" under it.
  const auto currentModel = current ? current->qms_audio_device_model() : nullptr;
  const bool playsNowhere = currentModel && currentModel->qms_none();
  addItem(menu, localised("None"), qms_menu_key(none.get()), playsNowhere, choose(none), weak_from_this());
  menu.addSeparator();
  // The current output is shown from the project's own record, not from the device list, so it
  // appears even when its device is no longer present. It has no action, as choosing it would
  // change nothing.
  if (current && !playsNowhere) {
    addItem(menu, current->qms_audio_output_name(), qms_menu_key(current.get()), true, nullptr, weak_from_this());
    menu.addSeparator();
  }
  for (const auto& device : QMSTopBarCoordinator::shared().qms_avaiable_audio_hal_output_devices()) {
    if (!device) continue;
    // This record has a device but no channels and serves only for the entry's key. The entry
    // itself stores nothing; a choice is made from the channel pairs in its submenu.
    auto plain = std::make_shared<QMSAudioDeviceInfo>();
    plain->setQms_audio_device_model(device);
    WRLMenuItem* entry = addItem(menu, device->qms_device_name(), qms_menu_key(plain.get()), false, nullptr, weak_from_this());
    QMenu* pairs = addSubmenu(menu, entry, device->qms_device_name());
    // Channels count from 1 and are offered in pairs that do not overlap. A device with 5 channels
    // gives 1-2 and 3-4; the fifth has no partner and is not listed. The test on first + 1 keeps a
    // pair from reaching past the last channel.
    for (std::int64_t first = 1; first + 1 <= device->qms_device_och(); first += 2) {
      auto pair = std::make_shared<QMSAudioDeviceInfo>();
      pair->setQms_audio_device_model(device);
      pair->setQms_output_channels(QMSAudioDeviceInfo::Channels{first, first + 1});
      addItem(*pairs, pair->qms_audio_output_name(), qms_menu_key(pair.get()), false, choose(pair), weak_from_this());
    }
  }
}

// Shared by the instrument and effect menus, which differ only in the component list and in where
// a choice goes. It adds one submenu per manufacturer and hands the chosen slot to `choose`, so it
// needs no knowledge of instruments or effect positions.
void QMSTopViewController::catalogue(QMenu& menu, bool instruments,
                                     const std::function<void(std::shared_ptr<QMSAudioNodeInfo>)>& choose) {
  auto& coordinator = QMSTopBarCoordinator::shared();
  const auto components =
      instruments ? coordinator.qms_audio_instruments_2_2_channels() : coordinator.qms_audio_fx_2_2_channels();
  // Manufacturers in ascending order of name; "Unknown" is sorted by its own
  // title, the instruments' from the application's bundle, the effects' in
  // the language chosen at start-up.
  const std::string unknown = instruments ? QMSLocalization::qms_bundle_text("Unknown") : localised("Unknown");
  std::map<std::string, std::vector<std::shared_ptr<const QMSAudioComponent>>> groups;
  // Components without a manufacturer are filed under the "Unknown" title, and join a real
  // manufacturer's group if that has exactly the same name. The map's key order becomes the order
  // of the submenus.
  for (const auto& component : components)
    if (component) groups[component->manufacturerName().empty() ? unknown : component->manufacturerName()].push_back(component);
  for (auto& [manufacturer, members] : groups) {
    // The map orders only the manufacturers, so members are sorted here by name. The stable sort
    // leaves components of equal name in the order the coordinator gave them.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    auto* carrier = new QAction(QString::fromStdString(manufacturer), &menu);
    carrier->setFont(menuFont());
    menu.addAction(carrier);
    QMenu* sub = addSubmenu(menu, carrier, manufacturer);
    for (const auto& component : members) {
      // Each menu build makes new nodes and slots, so an item never shares its slot with the one
      // the project holds. The chosen slot is what the project receives.
      auto node = std::make_shared<QMSAudioNode>(component);
      auto slot = std::make_shared<QMSAudioNodeInfo>();
      slot->setQms_audio_node(node);
      // `choose` is captured by copy, since the caller's function object is gone by the time an
      // item is chosen. The controller argument is unused because `choose` reaches the controller
      // through its own weak pointer.
      addItem(*sub, node->qms_extended_name(), qms_menu_key(slot.get()), false,
              [slot, choose](QMSTopViewController&) { choose(slot); }, weak_from_this());
    }
  }
}

void QMSTopViewController::getMore(QMenu& menu, const char* category) {
  menu.addSeparator();
  const std::string address = qms_plugin_store_page(category);
  // The null key keeps this entry from matching the key of a real slot. The address is worked out
  // when the menu is built, so a later change of the user default shows only in the next menu.
  WRLMenuItem* item = addItem(menu, "Get More...", {}, false,
                              [address](QMSTopViewController&) { app::Workspace::openURL(address); }, weak_from_this());
  item->setQms_not_sticky(true);
}

void QMSTopViewController::qms_instrument_array(QMenu& menu) {
  const auto project = this->project();
  const auto current = project ? project->qms_instrument() : nullptr;
  // A weak pointer is captured, not `this`, because the closures are stored in menu items that may
  // outlive the controller.
  Weak owner = weak_from_this();
  auto choose = [owner](std::shared_ptr<QMSAudioNodeInfo> slot) {
    if (auto c = owner.lock()) c->qmi_change_instrument(std::move(slot));
  };
  const auto none = QMSAudioNodeInfo::QMSAudioNodeInfoVoid();
  addItem(menu, localised("None"), qms_menu_key(none.get()), false, [none, choose](QMSTopViewController&) { choose(none); },
          owner);
  menu.addSeparator();
  const auto currentNode = current ? current->qms_audio_node() : nullptr;
  if (current && !current->qms_is_midi() && currentNode && currentNode->qms_audio_component()) {
    // This entry opens the window of the current instrument instead of changing the project. It is
    // added only for a non-MIDI slot whose node has a component, and its null key keeps it from
    // being taken for a choice.
    addItem(menu, currentNode->qms_extended_name(), {}, false,
            [](QMSTopViewController& c) { c.qms_show_current_instrument(); }, owner);
    menu.addSeparator();
  }
  // The MIDI output entry carries the current slot when it sends to a device.
  std::shared_ptr<QMSAudioNodeInfo> midi = current && current->qms_is_midi() ? current : QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  const std::string midiName = midi->qms_name();
  WRLMenuItem* entry = addItem(menu, midiName.empty() ? "Missing Name" : midiName, qms_menu_key(midi.get()), false,
                               nullptr, owner);
  QMenu* destinations = addSubmenu(menu, entry, entry->text().toStdString());
  const auto currentDevice = current && current->qms_is_midi() ? current->qms_audio_midi_device() : nullptr;
  // Null when the current slot is not a MIDI one or has no device, so no destination is ticked in
  // those cases.
  const base::Value currentDeviceKey = qms_menu_key(currentDevice.get());
  for (const auto& destination : QMSTopBarCoordinator::shared().qms_manager_avaible_midi_device_output()) {
    if (!destination) continue;
    auto record = std::make_shared<QMSMIDIDeviceInfo>();
    record->qms_set_midi_destination(destination);
    // Each destination gets a MIDI slot of its own. Setting the device on one shared slot would
    // make all items send to the last destination listed.
    auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
    slot->setQms_audio_midi_device(record);
    // The item's key describes the whole slot, while its tick compares device keys only, as both
    // sides are known to be MIDI outputs.
    addItem(*destinations, record->qms_midi_device_name(), qms_menu_key(slot.get()),
            !currentDeviceKey.isNull() && qms_menu_key(record.get()) == currentDeviceKey,
            [slot, choose](QMSTopViewController&) { choose(slot); }, owner);
  }
  menu.addSeparator();
  catalogue(menu, true, choose);
  getMore(menu, "instrument");
}

// Follows the instrument menu's layout without the MIDI part. The position is captured in each
// action, so a choice goes to the effect position this menu was opened for.
void QMSTopViewController::qms_effects_menu_array(QMenu& menu, std::size_t position) {
  const auto project = this->project();
  std::shared_ptr<QMSAudioNodeInfo> current;
  if (project) {
    const auto effects = project->qms_effects();
    // A position past the end of the effects list is treated as an empty one, and the menu then
    // has no entry for a current effect.
    if (position < effects.size()) current = effects[position];
  }
  Weak owner = weak_from_this();
  auto choose = [owner, position](std::shared_ptr<QMSAudioNodeInfo> slot) {
    if (auto c = owner.lock()) c->qmi_change_effect_position(std::move(slot), position);
  };
  const auto none = QMSAudioNodeInfo::QMSAudioNodeInfoVoid();
  addItem(menu, localised("None"), qms_menu_key(none.get()), false, [none, choose](QMSTopViewController&) { choose(none); },
          owner);
  menu.addSeparator();
  const auto currentNode = current ? current->qms_audio_node() : nullptr;
  if (currentNode && currentNode->qms_audio_component()) {
    // Only the position is captured: the effect is looked up again on choice, so the window shown
    // belongs to whatever stands there at that moment.
    addItem(menu, currentNode->qms_extended_name(), {}, false,
            [position](QMSTopViewController& c) { c.qms_show_current_effect(position); }, owner);
    menu.addSeparator();
  }
  catalogue(menu, false, choose);
  getMore(menu, "fx");
}

// --- choices ---

void QMSTopViewController::qmi_changed_generic_device(std::int64_t mode) {
  if (auto p = project()) p->qms_set_interface_device(mode);
}

void QMSTopViewController::qmi_changed_midi_device(std::shared_ptr<QMSMIDIDeviceInfo> record) {
  if (auto p = project()) p->qms_set_midi_device_input_info(std::move(record));
}

void QMSTopViewController::qmi_changed_midi_channel_input(std::int64_t channel, bool input) {
  auto p = project();
  if (!p) return;
  // One flag tells the two directions apart, as the same menu code serves both the input and the
  // output channel.
  if (input)
    p->qms_set_midi_channel_input(channel);
  else
    p->qms_set_midi_channel_output(channel);
}

void QMSTopViewController::qmi_show_mode_note(std::int64_t root) {
  if (auto p = project()) p->qms_set_mode_scale_note(root);
}

void QMSTopViewController::qmi_show_mode(std::int64_t mode) {
  if (auto p = project()) p->qms_set_mode_scale(mode);
}

void QMSTopViewController::qmi_changed_audio_output_hal(std::shared_ptr<QMSAudioDeviceInfo> choice) {
  if (auto p = project()) p->qms_set_audio_output_hal(std::move(choice));
}

void QMSTopViewController::qmi_change_instrument(std::shared_ptr<QMSAudioNodeInfo> slot) {
  if (auto p = project()) p->qms_change_instrument_undo(std::move(slot), false);
}

void QMSTopViewController::qmi_change_effect_position(std::shared_ptr<QMSAudioNodeInfo> slot, std::size_t position) {
  if (auto p = project()) p->qms_change_effect_position_undo(std::move(slot), position, false);
}

// --- direct actions ---

void QMSTopViewController::qms_change_volume_output(double volume) {
  // The running graph is told even when there is no project, so the volume can still be heard to
  // change; it is then simply not stored.
  if (auto p = project()) p->qms_set_volume_out(volume);
  QMSTopBarCoordinator::shared().qms_manager_change_volume_output(volume);
}

std::optional<double> QMSTopViewController::qms_volume_output() {
  return QMSTopBarCoordinator::shared().qms_manager_volume_output();
}

void QMSTopViewController::qms_volume_mute_output_toggle() {
  auto& coordinator = QMSTopBarCoordinator::shared();
  // Without a running graph the engine reports "not muted" whatever the
  // project says; the project's flag is then the state to invert.
  bool muted = coordinator.qms_manager_volume_output_is_mute();
  // An absent volume is the sign that no graph runs, since the mute query alone cannot tell that
  // from an unmuted graph. If the project is muted and no graph runs, `muted` becomes true here
  // and the toggle unmutes.
  if (!coordinator.qms_manager_volume_output()) {
    const auto p = project();
    muted = p && p->qms_mute_volume_out();
  }
  qms_volume_mute_output(!muted);
}

void QMSTopViewController::qms_volume_mute_output(bool mute) {
  if (auto p = project()) p->qms_set_mute_volume_out(mute);
  QMSTopBarCoordinator::shared().qms_manager_mute_output(mute);
}

// Unlike volume and mute, the tempo goes nowhere without a project: the method returns before it
// reaches the coordinator.
void QMSTopViewController::qms_set_tempo_bpm(double tempo) {
  auto p = project();
  if (!p) return;
  p->qms_set_tempo_bpm(tempo);
  // The tempo is read back from the project instead of passing on the argument, so the graph
  // follows the value the project actually holds.
  QMSTopBarCoordinator::shared().qms_manager_set_tempo_bpm(p->qms_tempo_bpm());
}

// 0 means that there is no project, so callers must not divide by the result untested.
double QMSTopViewController::qms_tempo_bpm() {
  const auto p = project();
  return p ? p->qms_tempo_bpm() : 0;
}

// Needs both the project, for the slot, and the document controller, which the window is opened
// for; with either missing nothing is opened.
void QMSTopViewController::qms_show_current_instrument() {
  const auto p = project();
  const auto documentController = qms_document_controller();
  if (!p || !documentController) return;
  if (const auto slot = p->qms_instrument())
    QMSShellSeams::shared().audio->project_services()->qms_show_audio_unit_window(slot, documentController);
}

void QMSTopViewController::qms_show_current_effect(std::size_t position) {
  const auto p = project();
  const auto documentController = qms_document_controller();
  if (!p || !documentController) return;
  const auto effects = p->qms_effects();
  // The list may be shorter than the position or hold a null entry, so both are tested, the range
  // first, before the slot is used.
  if (position < effects.size() && effects[position])
    QMSShellSeams::shared().audio->project_services()->qms_show_audio_unit_window(effects[position], documentController);
}

void QMSTopViewController::qms_bypass_effect(std::size_t position) {
  const auto p = project();
  if (!p) return;
  const auto effects = p->qms_effects();
  // Inverts the flag on the slot itself rather than going through a change method of the project
  // controller. A missing effect leaves everything as it is.
  if (position < effects.size() && effects[position]) effects[position]->qms_set_bypass(!effects[position]->qms_is_bypass());
}
