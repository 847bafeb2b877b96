// The top bar's menus for fixtures of MIDI devices, audio outputs, plug-ins
// and a MIDI output, opened from their pop-ups with the mouse; a choice in
// each changes the project, undoable where the project makes it so; and the
// plug-in window, bypass and "Get More..." actions.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "engine/records/QMSAudioDeviceInfo.h"
#include "engine/records/QMSAudioNodeInfo.h"
#include "engine/records/QMSAudioUnitInstance.h"
#include "platform/base/UserDefaults.h"
#include "tests/ui/TopBarTestSupport.h"
#include "ui/vector/TLNVGPopupButton.h"
#include "ui/vector/TLNVGSimpleButton.h"

namespace {

using topbar::describe;
using topbar::Doubles;
using topbar::Window;
using Lines = std::vector<std::string>;

std::shared_ptr<MidiDevice> device(const std::string& name, std::int32_t id, std::vector<midi::EndpointDescription> sources,
                                   std::vector<midi::EndpointDescription> destinations) {
  midi::DeviceDescription d;
  d.ref = id;
  d.name = name;
  d.manufacturer = "Maker";
  d.model = name;
  d.uniqueId = id;
  d.entities.push_back({"Port 1", std::move(sources), std::move(destinations)});
  return MidiDevice::deviceWithDescription(d);
}

std::shared_ptr<QMSAudioDeviceModel> output(const std::string& name, std::int64_t channels, std::int64_t id) {
  return std::make_shared<QMSAudioDeviceModel>(
      base::Dict{{"name", name}, {"device_uid", name + "-uid"}, {"och", channels}, {"id", id}});
}

// A component whose subtype is the first four letters of its name.
std::shared_ptr<const QMSAudioComponent> component(const std::string& name, const std::string& maker,
                                                   std::uint32_t flags = 0, std::uint32_t type = 0x61756d75) {
  std::uint32_t sub = 0;
  for (int i = 0; i < 4; ++i) sub = (sub << 8) | static_cast<unsigned char>(name[i]);
  return std::make_shared<QMSAudioComponent>(QMSAudioComponentDescription{type, sub, 0x54657374, flags, 0}, name, maker);
}

// Devices, outputs and units the menus list.
struct Fixtures {
  std::shared_ptr<MidiDevice> keyboard = device("Keystation", 1, {{10, "Keystation MIDI 1", 77}}, {{11, "Keystation Out", 78}});
  std::shared_ptr<MidiDevice> synth = device("Synth", 2, {}, {{12, "Synth In", 79}});
  explicit Fixtures(topbar::FakeCoordinator& c) {
    c.sources = keyboard->sources();
    c.destinations = keyboard->destinations();
    for (auto& d : synth->destinations()) c.destinations.push_back(d);
    c.outputs = {output("Speakers", 2, 1), output("Odd", 3, 2), output("Interface", 8, 3), output("Mono", 1, 4)};
    c.instruments = {component("Piano", "Acme"), component("Organ", "Acme", 4 | 8 | 2), component("Drone", ""),
                     component("Bass", "Zed")};
    c.effects = {component("Reverb", "Acme", 0, 0x61756678), component("Delay", "", 4, 0x61756678)};
  }
};

// Opens `popup` with a press on it, as the user does; the open menu is
// described, then `pick` (a top-level title) is clicked, or the menu closed.
Lines openAndPick(Window& w, TLNVGPopupButton& popup, const std::string& pick = "") {
  Lines seen;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    seen = describe(*menu);
    QAction* target = nullptr;
    for (QAction* a : menu->actions())
      if (!pick.empty() && a->text().toStdString() == pick) target = a;
    if (target)
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(target).center());
    else
      menu->close();
  });
  w.click(popup);
  return seen;
}

TEST(QMSTopViewControllerTest, EachMenuListsItsItemsAndTicksTheProjectsValue) {
  Doubles doubles;
  Window w;
  auto& c = *w.topController();
  auto menuOf = [&](auto build) {
    QMenu menu;
    build(menu);
    return describe(menu);
  };
  // Nothing connected.
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_midi_devices(m); }), (Lines{"None", "-", "Any", "-"}));
  Fixtures fixtures(*doubles.coordinator);

  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_generic_interface_devices(m); }),
            (Lines{"Any *", "-", "Midi", "Keyboard", "Virtual Piano"}));
  // The project's input is "Any": nothing ticked; then the keyboard's source.
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_midi_devices(m); }), (Lines{"None", "-", "Any", "-", "Keystation MIDI 1"}));
  auto chosen = std::make_shared<QMSMIDIDeviceInfo>();
  chosen->qms_set_midi_source(fixtures.keyboard->sources()[0]);
  w.project().qms_set_midi_device_input_info(chosen);
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_midi_devices(m); }), (Lines{"None", "-", "Any", "-", "Keystation MIDI 1 *"}));

  w.project().qms_set_midi_channel_input(3);
  Lines channels = {"All", "-"};
  for (int i = 1; i <= 16; ++i) channels.push_back(std::to_string(i) + (i == 3 ? " *" : ""));
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_midi_channels(m, true); }), channels);

  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_mode_scale_note(m); }),
            (Lines{"None *", "-", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}));
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_mode_scale(m); }), (Lines{"None *", "-", "Major", "Minor"}));

  // Stereo pairs: 2 channels one pair, 3 still one, 8 four, 1 none.
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_audio_hal_output_devices(m); }),
            (Lines{"None", "-", "Default Output *", "-", "Speakers >", "  Speakers - Stereo 1+2", "Odd >",
                   "  Odd - Stereo 1+2", "Interface >", "  Interface - Stereo 1+2", "  Interface - Stereo 3+4",
                   "  Interface - Stereo 5+6", "  Interface - Stereo 7+8", "Mono >"}));
  // Playing to no output: "None" once, ticked.
  auto none = std::make_shared<QMSAudioDeviceInfo>();
  none->setQms_audio_device_model(QMSAudioDeviceModel::QMSAudioDeviceNone());
  w.project().qms_set_audio_output_hal(none);
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_audio_hal_output_devices(m); }),
            (Lines{"None *", "-", "Speakers >", "  Speakers - Stereo 1+2", "Odd >", "  Odd - Stereo 1+2", "Interface >",
                   "  Interface - Stereo 1+2", "  Interface - Stereo 3+4", "  Interface - Stereo 5+6",
                   "  Interface - Stereo 7+8", "Mono >"}));

  // The new project's General MIDI slot has no component here: no window item.
  const Lines catalogue = {"Acme >", "  Organ V3, Async, Sandbox Safe", "  Piano", "Unknown >", "  Drone", "Zed >", "  Bass"};
  Lines instruments = {"None", "-", "Midi Output >", "  Keystation Out", "  Synth In", "-"};
  instruments.insert(instruments.end(), catalogue.begin(), catalogue.end());
  instruments.insert(instruments.end(), {"-", "Get More..."});
  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_instrument_array(m); }), instruments);

  EXPECT_EQ(menuOf([&](QMenu& m) { c.qms_effects_menu_array(m, 2); }),
            (Lines{"None", "-", "Acme >", "  Reverb", "Unknown >", "  Delay V3", "-", "Get More..."}));
}

TEST(QMSTopViewControllerTest, AMidiOutputInstrumentCarriesItsSlotTicksItsDestinationAndItsChannel) {
  Doubles doubles;
  Fixtures fixtures(*doubles.coordinator);
  Window w;
  auto& c = *w.topController();
  auto record = std::make_shared<QMSMIDIDeviceInfo>();
  record->qms_set_midi_destination(fixtures.synth->destinations()[0]);
  record->setQms_midi_channel(7);
  auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  slot->setQms_audio_midi_device(record);
  w.project().qms_change_instrument_undo(slot, false);
  w.project().qms_set_midi_channel_input(2);

  QMenu menu;
  c.qms_instrument_array(menu);
  const Lines lines = describe(menu);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6), (Lines{"None", "-", "Synth In >", "  Keystation Out", "  Synth In *", "-"}));
  QMenu out;
  c.qms_midi_channels(out, false);
  EXPECT_EQ(describe(out)[8], "7 *");  // the slot's channel, not the input's 2
  EXPECT_EQ(describe(out)[3], "2");

  // A MIDI output slot without a device name is named "Midi Output".
  auto unnamed = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  unnamed->setQms_audio_midi_device(std::make_shared<QMSMIDIDeviceInfo>());
  w.project().qms_change_instrument_undo(unnamed, false);
  QMenu again;
  c.qms_instrument_array(again);
  EXPECT_EQ(describe(again)[2], "Midi Output >");

  // A disappeared output device still shows, ticked, as the current choice.
  auto gone = std::make_shared<QMSAudioDeviceInfo>();
  gone->setQms_audio_device_model(output("Unplugged", 2, 9));
  gone->setQms_output_channels(QMSAudioDeviceInfo::Channels{1, 2});
  w.project().qms_set_audio_output_hal(gone);
  QMenu outputs;
  c.qms_audio_hal_output_devices(outputs);
  EXPECT_EQ(describe(outputs)[2], "Unplugged - Stereo 1+2 *");
}

// A choice in each menu, made with the mouse in the open pop-up (submenu
// items are triggered in their submenu): the project changes, the pop-up
// shows it, and Undo restores it where the project offers undo.
TEST(QMSTopViewControllerTest, AChoiceInEachMenuChangesTheProjectAndUndoesWhereTheProjectSaysSo) {
  Doubles doubles;
  Fixtures fixtures(*doubles.coordinator);
  Window w;
  auto& project = w.project();
  auto& undo = w.controller()->qms_undo_manager();
  auto* top = w.top;

  struct Case {
    const char* what;
    std::shared_ptr<TLNVGPopupButton> popup;
    std::string pick;
    std::function<std::string()> value;
    std::string before, after;
    bool undoable;
  } cases[] = {
      {"input mode", top->pop_device_btn, "Keyboard", [&] { return std::to_string(project.qms_interface_device()); }, "0", "2", true},
      {"midi input", top->pop_midi_btn, "Keystation MIDI 1", [&] { return project.qms_midi_device_input_info()->qms_midi_device_name(); },
       "", "Keystation MIDI 1", true},
      {"channel", top->pop_channel_input_btn, "9", [&] { return std::to_string(project.qms_midi_channel_input()); }, "0", "9", true},
      {"key", top->pop_key_btn, "D", [&] { return std::to_string(project.qms_mode_scale_note()); }, "-1", "2", true},
      {"mode", top->pop_mode_btn, "Minor", [&] { return std::to_string(project.qms_mode_scale()); }, "0", "2", true},
      {"no instrument", top->pop_Instrument_btn, "None", [&] { return project.qms_instrument()->qms_name(); }, "", "None", false},
  };
  project.qms_set_interface_device(0);
  undo.removeAllActions();
  for (auto& c : cases) {
    const std::string before = c.value();
    if (!c.before.empty()) {
      EXPECT_EQ(before, c.before) << c.what;
    }
    const Lines seen = openAndPick(w, *c.popup, c.pick);
    EXPECT_FALSE(seen.empty()) << c.what << ": no menu opened";
    EXPECT_EQ(c.value(), c.after) << c.what;
    EXPECT_EQ(c.popup->title(), c.pick) << c.what;
    EXPECT_EQ(undo.canUndo(), c.undoable) << c.what;
    if (c.undoable) {
      undo.undo();
      w.settle();
      EXPECT_EQ(c.value(), before) << c.what << " undone";
    }
    undo.removeAllActions();
  }

  // Submenu choices: an output pair, a MIDI destination, an instrument and an effect unit.
  auto pick = [&](TLNVGPopupButton& popup, const std::string& title) {
    QMenu* menu = popup.tl_logic()->qms_prepared_menu();
    WRLMenuItem* item = topbar::itemTitled(*menu, title);
    ASSERT_NE(item, nullptr) << title;
    item->trigger();
    w.settle();
  };
  pick(*top->pop_out_btn, "Interface - Stereo 3+4");
  ASSERT_EQ(project.qms_audio_output_hal()->qms_audio_device_model()->qms_device_name(), "Interface");
  EXPECT_EQ(*project.qms_audio_output_hal()->qms_output_channels(), (QMSAudioDeviceInfo::Channels{3, 4}));
  EXPECT_EQ(top->pop_out_btn->title(), "Interface - Stereo 3+4");
  ASSERT_TRUE(undo.canUndo());
  undo.undo();
  EXPECT_EQ(project.qms_audio_output_hal()->qms_audio_output_name(), "Default Output");

  pick(*top->pop_Instrument_btn, "Synth In");
  EXPECT_TRUE(project.qms_instrument()->qms_is_midi());
  EXPECT_EQ(project.qms_instrument()->qms_audio_midi_device()->qms_midi_device_name(), "Synth In");

  undo.removeAllActions();
  pick(*top->pop_Instrument_btn, "Piano");
  ASSERT_FALSE(project.qms_instrument()->qms_has_no_audio_node());
  EXPECT_EQ(project.qms_instrument()->qms_audio_node()->qms_generic_name(), "Piano");
  EXPECT_EQ(top->pop_Instrument_btn->title(), "Piano");
  EXPECT_TRUE(undo.canUndo());
  EXPECT_FALSE(top->view_Instrument_btn->isHidden());
  // Now the menu offers the plug-in window first.
  EXPECT_EQ(describe(*top->pop_Instrument_btn->tl_logic()->qms_prepared_menu())[2], "Piano");

  pick(*top->pop_fx_btn[1], "Reverb");
  ASSERT_FALSE(project.qms_effects()[1]->qms_has_no_audio_node());
  EXPECT_EQ(top->pop_fx_btn[1]->title(), "Reverb");
  EXPECT_FALSE(top->view_FX_btn[1]->isHidden());
  EXPECT_FALSE(top->view_FX_Byapass_btn[1]->isHidden());
  EXPECT_TRUE(top->view_FX_btn[0]->isHidden());
  EXPECT_EQ(top->pop_fx_btn[0]->title(), "None");
  undo.undo();
  w.settle();
  EXPECT_TRUE(project.qms_effects()[1]->qms_has_no_audio_node());
  EXPECT_TRUE(top->view_FX_btn[1]->isHidden());
}

// A unit that keeps its bypass, as a hosted effect does.
struct BypassUnit : QMSAudioUnitInstance {
  std::optional<base::Value> qms_presets() override { return std::nullopt; }
  std::int32_t qms_set_preset(const base::Value&) override { return 0; }
  bool qms_is_bypass() override { return bypass; }
  void qms_set_bypass(bool b) override { bypass = b; }
  bool bypass = false;
};

TEST(QMSTopViewControllerTest, ViewButtonsOpenPlugInWindowsBypassTogglesTheUnitAloneAndGetMoreOpensTheStore) {
  Doubles doubles;
  Fixtures fixtures(*doubles.coordinator);
  Window w;
  auto& project = w.project();
  auto effect = std::make_shared<QMSAudioNodeInfo>();
  effect->setQms_audio_node(std::make_shared<QMSAudioNode>(doubles.coordinator->effects[0]));
  project.qms_change_effect_position_undo(effect, 0, false);
  w.settle();
  const auto placed = project.qms_effects()[0];
  auto unit = std::make_shared<BypassUnit>();
  placed->qms_audio_node()->setQms_unit_instance(unit);
  doubles.audio->services->windows.clear();

  w.click(*w.top->view_FX_btn[0]);
  ASSERT_EQ(doubles.audio->services->windows.size(), 1u);
  EXPECT_EQ(doubles.audio->services->windows[0], placed);

  auto& changes = w.controller()->qms_undo_manager();
  const long changesBefore = changes.changeCount();
  w.click(*w.top->view_FX_Byapass_btn[0]);
  EXPECT_TRUE(unit->bypass);
  w.top->qms_data_to_gui();
  EXPECT_EQ(w.top->view_FX_Byapass_btn[0]->state(), 1);
  w.click(*w.top->view_FX_Byapass_btn[0]);
  EXPECT_FALSE(unit->bypass);
  EXPECT_EQ(changes.changeCount(), changesBefore);  // bypass is no change of the document

  QMenu menu;
  w.topController()->qms_effects_menu_array(menu, 0);
  EXPECT_EQ(describe(menu)[2], "Reverb");
  topbar::itemTitled(menu, "Reverb")->trigger();  // the first "Reverb" opens the window
  EXPECT_EQ(doubles.audio->services->windows.size(), 2u);
  // Without a store set, both open the LV2 project's list of plug-in projects;
  // a store that is set gets the path and the category.
  auto& defaults = base::UserDefaults::standard();
  for (const char* store : {"", "https://store.example"}) {
    if (*store) defaults.set("TLPluginStoreAddress", base::Value(std::string(store)));
    QMenu effects, instruments;
    w.topController()->qms_effects_menu_array(effects, 0);
    w.topController()->qms_instrument_array(instruments);
    topbar::itemTitled(effects, "Get More...")->trigger();
    topbar::itemTitled(instruments, "Get More...")->trigger();
  }
  defaults.remove("TLPluginStoreAddress");
  EXPECT_EQ(doubles.opened, (Lines{"https://lv2plug.in/pages/projects.html", "https://lv2plug.in/pages/projects.html",
                                   "https://store.example/plugins/free_plugins?category=fx",
                                   "https://store.example/plugins/free_plugins?category=instrument"}));
}

// What the open pop-ups show: only the ticks their menus give ("Any", "All"
// and "None" never, nor the current unit in its maker's submenu), and
// "Get More..." opens its page while the title and the project stay.
TEST(QMSTopViewControllerTest, OpenPopUpsTickOnlyWhatTheirMenusTickAndGetMoreNeverBecomesTheChoice) {
  Doubles doubles;
  Fixtures fixtures(*doubles.coordinator);
  Window w;
  auto* top = w.top;
  topbar::itemTitled(*top->pop_Instrument_btn->tl_logic()->qms_prepared_menu(), "Piano")->trigger();
  w.settle();
  const auto piano = w.project().qms_instrument();
  ASSERT_EQ(top->pop_Instrument_btn->title(), "Piano");
  ASSERT_EQ(top->pop_midi_btn->title(), "Any");
  ASSERT_EQ(top->pop_channel_input_btn->title(), "All");
  ASSERT_EQ(top->pop_fx_btn[0]->title(), "None");

  const auto ticked = [](const Lines& lines) {
    Lines out;
    for (const auto& l : lines)
      if (l.size() > 2 && l.compare(l.size() - 2, 2, " *") == 0) out.push_back(l);
    return out;
  };
  EXPECT_EQ(ticked(openAndPick(w, *top->pop_midi_btn)), Lines{});
  EXPECT_EQ(ticked(openAndPick(w, *top->pop_channel_input_btn)), Lines{});
  EXPECT_EQ(ticked(openAndPick(w, *top->pop_fx_btn[0])), Lines{});
  EXPECT_EQ(ticked(openAndPick(w, *top->pop_device_btn)), Lines{"Any *"});
  const Lines instruments = openAndPick(w, *top->pop_Instrument_btn);
  EXPECT_NE(std::find(instruments.begin(), instruments.end(), "  Piano"), instruments.end());
  EXPECT_EQ(ticked(instruments), Lines{});

  for (auto* popup : {top->pop_Instrument_btn.get(), top->pop_fx_btn[0].get()}) {
    const std::string before = popup->title();
    openAndPick(w, *popup, "Get More...");
    EXPECT_EQ(popup->title(), before);
  }
  EXPECT_EQ(doubles.opened.size(), 2u);
  EXPECT_EQ(w.project().qms_instrument(), piano);
}

TEST(QMSTopViewControllerTest, MenuItemsOutlivingTheirControllerDoNothing) {
  Doubles doubles;
  QMenu menu;
  std::weak_ptr<QMSTopViewController> controller;
  {
    Window w;
    controller = w.topController();
    controller.lock()->qms_mode_scale(menu);
  }
  topbar::drain();
  EXPECT_TRUE(controller.expired());
  topbar::itemTitled(menu, "Minor")->trigger();  // holds the controller weakly: nothing runs
}

}  // namespace

namespace {

// The group of units without a maker: the instruments' named by the
// application's bundle in the user's first language it holds, the effects'
// in the language chosen at start-up (English here).
TEST(QMSTopViewControllerTest, TheInstrumentsMakerlessGroupIsNamedByTheBundleTheEffectsByTheChosenLanguage) {
  Doubles doubles;
  Fixtures fixtures(*doubles.coordinator);
  Window w;
  const char* saved = std::getenv("LANGUAGE");
  const std::string before = saved ? saved : "";
  setenv("LANGUAGE", "fr:de", 1);  // no French table: the bundle goes on to German
  QMenu instruments, effects;
  w.topController()->qms_instrument_array(instruments);
  w.topController()->qms_effects_menu_array(effects, 0);
  if (saved) setenv("LANGUAGE", before.c_str(), 1); else unsetenv("LANGUAGE");
  const Lines i = describe(instruments), e = describe(effects);
  EXPECT_NE(std::find(i.begin(), i.end(), "Unbekannt >"), i.end());
  EXPECT_NE(std::find(e.begin(), e.end(), "Unknown >"), e.end());
}

}  // namespace
