/*
 * Drives changes to a project through its controller, with a test document that supplies the undo
 * manager, the event center and an error list, and test services that queue unit creations. Plain
 * setters store and raise their event at once. Choosing a unit takes two steps: the request waits
 * in services->creations, and finishCreation answers it, after which the slot is replaced, the
 * event raised and the undo registered, or an error shown. The fixture records events in order, so
 * a test can compare value, events, undo stack and edited mark after a step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/QMSConst.h"
#include "engine/core/QMSProjectInfoController.h"
#include "tests/core/ProjectTestDoubles.h"

namespace {

using projecttest::component;
using projecttest::FakeUnit;
using projecttest::TestDocument;
using projecttest::TestServices;

// What one event carried. The sender is kept as a bare address for comparison with the controller;
// it owns nothing and must not be dereferenced.
struct Raised {
  std::string key;
  const void* sender;
  std::any value;
};

class ProjectChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The units are installed before the default project is loaded, and its instrument is then the
    // DLS unit, which several tests take as their starting point.
    services->installed = {dls, piano, delay};
    controller->qms_load_default();
    // Listening starts after the load, so events raised by the first load are not counted.
    document->center->wl_listen_events_keys_block(
        listener,
        {p_changed_audio_output_configuration, p_changed_audio_input_configuration, p_changed_mode_scale,
         p_changed_midi_input_configuration, p_changed_input_configuration, p_changed_audio_instrument,
         p_changed_audio_effects, p_changed_audio_volume, p_changed_tempo_bpm},
        [this](const WRLEvent& e) { raised.push_back({e.key(), e.sender(), e.wl_bag()}); });
  }
  std::size_t count(const std::string& key) const {
    return std::count_if(raised.begin(), raised.end(), [&](const Raised& r) { return r.key == key; });
  }
  // A slot as a user's choice would supply it: it names the component but has no unit instance.
  // Making the instance is left to the services, so a test decides when and whether it arrives.
  std::shared_ptr<QMSAudioNodeInfo> unitSlot(const std::shared_ptr<QMSAudioComponent>& c) {
    auto slot = std::make_shared<QMSAudioNodeInfo>();
    slot->setQms_audio_node(std::make_shared<QMSAudioNode>(c));
    return slot;
  }
  // The record holds a guid and a channel but no destination. Binding it to a real endpoint is a
  // separate step, which the routing test relies on.
  std::shared_ptr<QMSAudioNodeInfo> midiSlot(const std::string& guid, std::int64_t channel) {
    auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
    auto record = std::make_shared<QMSMIDIDeviceInfo>();
    record->setQms_guid_midi_device(guid);
    record->setQms_midi_channel(channel);
    slot->setQms_audio_midi_device(record);
    return slot;
  }

  std::shared_ptr<QMSAudioComponent> dls = component("aumu", "dls ", "appl", "DLSMusicDevice");
  std::shared_ptr<QMSAudioComponent> piano = component("aumu", "pian", "mdaX", "Piano");
  std::shared_ptr<QMSAudioComponent> delay = component("aufx", "dely", "mdaX", "Delay");
  std::shared_ptr<TestDocument> document = std::make_shared<TestDocument>();
  std::shared_ptr<TestServices> services = std::make_shared<TestServices>();
  // The fixture is meant to be the document's owner. The test that closes the document early works
  // because the controller does not keep it alive.
  std::shared_ptr<QMSProjectInfoController> controller =
      std::make_shared<QMSProjectInfoController>(document, services);
  std::shared_ptr<int> listener = std::make_shared<int>();
  std::vector<Raised> raised;
};

TEST_F(ProjectChangesTest, UndoableSettersStoreRaiseAndUndoWithoutRedo) {
  auto speakers = std::make_shared<QMSAudioDeviceInfo>();
  speakers->setQms_audio_device_model(std::make_shared<QMSAudioDeviceModel>(base::Dict{{"name", "Speakers"}}));
  auto keys = std::make_shared<QMSMIDIDeviceInfo>();
  keys->setQms_guid_midi_device("keys");
  using C = QMSProjectInfoController;
  // One row per undoable setter. The reader turns the value into a string, so that values of
  // different types can share the same before, after and undone checks.
  struct Row {
    const char* what;
    std::function<void(C&)> set;
    std::function<std::string(const C&)> read;
    const char* expected;
    const char* event;
    const char* action;
  } rows[] = {
      {"output", [&](C& c) { c.qms_set_audio_output_hal(speakers); },
       [](const C& c) { return c.qms_audio_output_hal()->qms_audio_device_model()->qms_device_name(); }, "Speakers",
       p_changed_audio_output_configuration, "Change Output"},
      {"input", [&](C& c) { c.qms_set_audio_input_hal(speakers); },
       [](const C& c) { return c.qms_audio_input_hal()->qms_audio_device_model()->qms_device_name(); }, "Speakers",
       p_changed_audio_input_configuration, "Change Input"},
      {"key type", [](C& c) { c.qms_set_mode_scale(1); },
       [](const C& c) {
         // An absent key type reads as "unset" and not as a number, so an undo that left 0 in
         // place of no value would be noticed.
         auto v = c.qms_project_info()->qms_mode_scale();
         return v ? std::to_string(*v) : std::string("unset");
       },
       "1", p_changed_mode_scale, "Change Mode"},
      {"key root", [](C& c) { c.qms_set_mode_scale_note(5); },
       [](const C& c) { return std::to_string(c.qms_mode_scale_note()); }, "5", p_changed_mode_scale, "Change Key"},
      {"MIDI input", [&](C& c) { c.qms_set_midi_device_input_info(keys); },
       [](const C& c) { return c.qms_midi_device_input_info()->qms_guid_midi_device(); }, "keys",
       p_changed_midi_input_configuration, "Change Midi input channel"},
      {"MIDI input channel", [](C& c) { c.qms_set_midi_channel_input(7); },
       [](const C& c) { return std::to_string(c.qms_midi_channel_input()); }, "7", p_changed_midi_input_configuration,
       "Change Midi input channel"},
      {"MIDI output channel", [](C& c) { c.qms_set_midi_channel_output(10); },
       [](const C& c) { return std::to_string(c.qms_midi_channel_output().value_or(-1)); }, "10",
       p_changed_midi_input_configuration, "Change Midi output channel"},
      {"input mode", [](C& c) { c.qms_set_interface_device(2); },
       [](const C& c) { return std::to_string(c.qms_interface_device()); }, "2", p_changed_input_configuration,
       "Change Device"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    controller->qms_load_default();
    // The output channel row needs a MIDI slot with a device record, since the default instrument
    // is a unit. It starts at channel 1, so setting 10 is a real change.
    controller->qms_project_info()->setQms_instrument(midiSlot("synth", 1));
    // The undo stack, the edited mark and the event list are cleared after the preparation, so the
    // checks below see the effect of the row's setter alone.
    document->undo.removeAllActions();
    document->undo.updateChangeCount(WRLUndoManager::Change::Cleared);
    raised.clear();

    const std::string before = row.read(*controller);
    row.set(*controller);
    EXPECT_EQ(row.read(*controller), row.expected);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].key, row.event);
    EXPECT_EQ(raised[0].sender, controller.get());
    EXPECT_EQ(document->undo.undoActionName(), row.action);
    EXPECT_TRUE(document->undo.isDocumentEdited());

    document->undo.undo();
    EXPECT_EQ(row.read(*controller), before);
    // The undo goes through the same notification as the change, so listeners follow it without a
    // special case.
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[1].key, row.event);
    EXPECT_FALSE(document->undo.canUndo());
    // Undoing registers no opposite action: after one undo both directions are empty, and the
    // edited mark is gone as well.
    EXPECT_FALSE(document->undo.canRedo());
    EXPECT_FALSE(document->undo.isDocumentEdited());
  }
}

// The channel lives in the slot's device record. Where there is none, the setter leaves without an
// event or an undo entry, and the getter answers with no value.
TEST_F(ProjectChangesTest, MidiOutputChannelNeedsAMidiOutputSlot) {
  controller->qms_set_midi_channel_output(4);  // the instrument is a unit
  EXPECT_TRUE(raised.empty());
  EXPECT_FALSE(document->undo.canUndo());
  controller->qms_project_info()->setQms_instrument(QMSAudioNodeInfo::QMSAudioNodeInfoMidi());  // no device record
  controller->qms_set_midi_channel_output(4);
  EXPECT_TRUE(raised.empty());
  EXPECT_FALSE(controller->qms_midi_channel_output());
}

TEST_F(ProjectChangesTest, VolumesAndMutesAreNotUndoableButMarkTheDocumentEdited) {
  struct Row {
    std::function<void()> set;
    std::int64_t bus;
  } rows[] = {
      {[&] { controller->qms_set_volume_in(0.5); }, 0},
      {[&] { controller->qms_set_volume_out(0.25); }, 1},
      {[&] { controller->qms_set_mute_volume_in(true); }, 0},
      {[&] { controller->qms_set_mute_volume_out(true); }, 1},
  };
  for (const auto& row : rows) {
    raised.clear();
    // The mark is cleared for each row; otherwise the edit of the row before would satisfy the
    // check below.
    document->undo.updateChangeCount(WRLUndoManager::Change::Cleared);
    row.set();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].key, p_changed_audio_volume);
    // The event carries the bus, 0 for input and 1 for output. The cast needs exactly
    // std::int64_t; a plain int in the bag would throw.
    EXPECT_EQ(std::any_cast<std::int64_t>(raised[0].value), row.bus);
    EXPECT_TRUE(document->undo.isDocumentEdited());
    EXPECT_FALSE(document->undo.canUndo());
  }
  EXPECT_EQ(controller->qms_volume_in(), 0.5);
  EXPECT_EQ(controller->qms_volume_out(), 0.25);
  EXPECT_TRUE(controller->qms_mute_volume_in());
  EXPECT_TRUE(controller->qms_mute_volume_out());
}

TEST_F(ProjectChangesTest, TempoIsClampedAndANonNumberIsRefused) {
  struct Row {
    // 301 and 1e300 are stored as 300, 19.5 and the negative values as 20. The row with 300.00001
    // is kept as given, so the upper limit is not an exact cut at 300.
    double given, stored;
  } rows[] = {{301, 300}, {19.5, 20}, {87.25, 87.25}, {300.00001, 300.00001}, {-5, 20}, {1e300, 300}, {-1e300, 20}};
  for (const auto& row : rows) {
    raised.clear();
    controller->qms_set_tempo_bpm(row.given);
    EXPECT_EQ(controller->qms_tempo_bpm(), row.stored) << row.given;
    ASSERT_EQ(raised.size(), 1u);
    // The event carries the stored tempo and not the one asked for, so a listener that uses the
    // bag agrees with the project.
    EXPECT_EQ(std::any_cast<double>(raised[0].value), row.stored);
  }
  // A known valid tempo comes first, so a refused value can be seen to leave it alone.
  controller->qms_set_tempo_bpm(100);
  raised.clear();
  document->undo.updateChangeCount(WRLUndoManager::Change::Cleared);
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) controller->qms_set_tempo_bpm(bad);
  EXPECT_EQ(controller->qms_tempo_bpm(), 100);
  EXPECT_TRUE(raised.empty());
  EXPECT_FALSE(document->undo.isDocumentEdited());
  // This also covers the accepted tempos above: they went in without leaving an undo entry.
  EXPECT_FALSE(document->undo.canUndo());
}

TEST_F(ProjectChangesTest, InputModeDecidesWhoMayPlay) {
  // An absent mode behaves like 0 and lets all three sources play; 1, 2 and 3 each leave a single
  // source.
  struct Row {
    std::optional<std::int64_t> mode;
    bool piano, qwerty, midi;
  } rows[] = {{std::nullopt, true, true, true},
              {0, true, true, true},
              {1, true, false, false},
              {2, false, true, false},
              {3, false, false, true}};
  for (const auto& row : rows) {
    // The mode is written straight into the project record, which allows the absent value to be
    // tested too.
    controller->qms_project_info()->setQms_interface_device(row.mode);
    EXPECT_EQ(controller->qms_can_play_piano_roll(), row.piano);
    EXPECT_EQ(controller->qms_can_play_qwerty(), row.qwerty);
    EXPECT_EQ(controller->qms_can_play_midi(), row.midi);
  }
}

TEST_F(ProjectChangesTest, ScaleModelNeedsAKeyTypeAndARoot) {
  controller->qms_set_mode_scale(1);
  // A root of -1 means none is chosen, so the key type alone gives no model.
  EXPECT_FALSE(controller->qms_scale_model());  // root -1
  controller->qms_set_mode_scale_note(9);
  auto key = controller->qms_scale_model();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->qms_scale_type(), 1u);
  EXPECT_EQ(key->qms_root_note(), 9);
  // The root is still 9 here, so it is the type 0 that removes the model.
  controller->qms_set_mode_scale(0);
  EXPECT_FALSE(controller->qms_scale_model());
}

TEST_F(ProjectChangesTest, InstrumentChangeCreatesTheUnitCarriesThePresetAndUndoes) {
  // The DLS unit is running with its own state, which the undo must bring back.
  auto oldSlot = controller->qms_instrument();
  // The running unit gets a state that differs from the requested preset, 33 against 4, so the two
  // cannot be mistaken for each other when the undo is checked.
  auto dlsUnit = std::make_shared<FakeUnit>();
  dlsUnit->state = base::Value(base::Dict{{"program", 33}});
  oldSlot->qms_audio_node()->setQms_unit_instance(dlsUnit);

  auto requested = unitSlot(piano);
  requested->qms_set_audio_preset(base::Value(base::Dict{{"program", 4}}));
  controller->qms_change_instrument_undo(requested, false);
  EXPECT_EQ(controller->qms_instrument(), oldSlot);  // nothing changes before the unit exists
  EXPECT_TRUE(raised.empty());
  ASSERT_EQ(services->creations.size(), 1u);
  EXPECT_EQ(services->creations[0].component, piano);

  // This answers the queued request as the services would. Slot, windows, event and undo entry all
  // follow from the completion.
  auto pianoUnit = services->finishCreation();
  auto now = controller->qms_instrument();
  ASSERT_NE(now, oldSlot);
  EXPECT_EQ(now->qms_audio_node()->qms_audio_component(), piano);
  // The preset travels from the requested slot to the new unit and is applied once. The project's
  // slot keeps it as well.
  ASSERT_EQ(pianoUnit->applied.size(), 1u);
  EXPECT_EQ(pianoUnit->applied[0], base::Value(base::Dict{{"program", 4}}));
  EXPECT_EQ(now->qms_audio_preset(), requested->qms_audio_preset());
  EXPECT_EQ(services->closed, std::vector<std::shared_ptr<QMSAudioNodeInfo>>{oldSlot});
  EXPECT_EQ(services->shown, std::vector<std::shared_ptr<QMSAudioNodeInfo>>{now});
  EXPECT_EQ(count(p_changed_audio_instrument), 1u);
  EXPECT_EQ(document->undo.undoActionName(), "Change Instrument");

  document->undo.undo();
  // The undo does not put the old instance back. It asks for a fresh DLS unit, so it too is
  // complete only after an answer.
  ASSERT_EQ(services->creations.size(), 1u);
  EXPECT_EQ(services->creations[0].component, dls);
  auto restoredUnit = services->finishCreation();
  EXPECT_EQ(controller->qms_instrument()->qms_audio_node()->qms_audio_component(), dls);
  ASSERT_EQ(restoredUnit->applied.size(), 1u);
  // The new instance receives the state the old unit held, which had never been stored as a preset
  // on its slot.
  EXPECT_EQ(restoredUnit->applied[0], dlsUnit->state);
  EXPECT_EQ(count(p_changed_audio_instrument), 2u);
  EXPECT_FALSE(document->undo.canUndo());
  EXPECT_FALSE(document->undo.canRedo());
}

TEST_F(ProjectChangesTest, AFailedUnitLeavesTheProjectAndShowsAnError) {
  auto before = controller->qms_instrument();
  controller->qms_change_instrument_undo(unitSlot(piano), false);
  // A failed answer keeps the current slot, puts the error on the document and adds neither event
  // nor undo entry.
  services->finishCreation(false);
  EXPECT_EQ(controller->qms_instrument(), before);
  ASSERT_EQ(document->errors.size(), 1u);
  EXPECT_EQ(document->errors[0].message, "Cannot load Audio Instrument Unit");
  EXPECT_EQ(document->errors[0].level, 3);
  EXPECT_TRUE(raised.empty());
  EXPECT_FALSE(document->undo.canUndo());

  auto effects = controller->qms_effects();
  controller->qms_change_effect_position_undo(unitSlot(delay), 1, false);
  services->finishCreation(false);
  // The slots are shared pointers, so equality here means the very same objects are still in the
  // chain.
  EXPECT_EQ(controller->qms_effects(), effects);
  ASSERT_EQ(document->errors.size(), 2u);
  EXPECT_EQ(document->errors[1].message, "Cannot load Audio Effect Unit");
}

TEST_F(ProjectChangesTest, ACompletionAfterTheDocumentClosedIsIgnored) {
  auto before = controller->qms_instrument();
  controller->qms_change_instrument_undo(unitSlot(piano), false);
  // Once this last owner is gone, the completion finds no document and has to stop before it
  // touches the slot, a window or an event.
  auto closing = std::move(document);  // the document goes while the unit is made
  closing.reset();
  services->finishCreation();
  EXPECT_EQ(controller->qms_instrument(), before);
  EXPECT_TRUE(services->shown.empty());
  EXPECT_TRUE(raised.empty());

  // And when the controller itself is gone as well.
  controller->qms_change_effect_position_undo(unitSlot(delay), 0, false);
  // The controller goes before the answer, so the completion must check that it still exists
  // before using it.
  controller.reset();
  services->finishCreation();
  EXPECT_TRUE(services->shown.empty());
}

// The request is still answered, but a result with the component already in use is dropped: the
// window stays open, and there is no event or undo entry.
TEST_F(ProjectChangesTest, ChoosingTheSameUnitAgainDoesNothing) {
  controller->qms_change_instrument_undo(unitSlot(dls), false);
  services->finishCreation();
  EXPECT_TRUE(raised.empty());
  EXPECT_TRUE(services->closed.empty());
  EXPECT_FALSE(document->undo.canUndo());
}

TEST_F(ProjectChangesTest, NoneOrAMidiOutputInstrumentIsNotUndoableButMarksTheDocumentEdited) {
  auto old = controller->qms_instrument();
  auto midi = midiSlot("synth", 2);
  // A MIDI slot has no unit to make, so it becomes the instrument within the call, as the same
  // object that was passed in.
  controller->qms_change_instrument_undo(midi, false);
  EXPECT_EQ(controller->qms_instrument(), midi);
  EXPECT_TRUE(services->creations.empty());
  EXPECT_EQ(services->closed, std::vector<std::shared_ptr<QMSAudioNodeInfo>>{old});
  EXPECT_EQ(count(p_changed_audio_instrument), 1u);
  EXPECT_FALSE(document->undo.canUndo());
  EXPECT_TRUE(document->undo.isDocumentEdited());

  // From the MIDI output to a unit and back: the undo restores the MIDI slot at once.
  controller->qms_change_instrument_undo(unitSlot(piano), false);
  services->finishCreation();
  // Going back to a MIDI slot needs no creation either, which is why no finishCreation follows
  // this undo.
  document->undo.undo();
  EXPECT_EQ(controller->qms_instrument(), midi);
  EXPECT_TRUE(services->creations.empty());
  EXPECT_TRUE(document->errors.empty());

  // The mark is reset so that the last check can be credited to the change to "None" alone.
  document->undo.updateChangeCount(WRLUndoManager::Change::Cleared);
  controller->qms_change_instrument_undo(QMSAudioNodeInfo::QMSAudioNodeInfoVoid(), false);
  EXPECT_EQ(controller->qms_instrument()->qms_name(), "None");
  EXPECT_FALSE(document->undo.canUndo());
  EXPECT_TRUE(document->undo.isDocumentEdited());
}

TEST_F(ProjectChangesTest, EffectIntoAnEmptySlotUndoesToEmptyAndNoneIsUndoable) {
  // The slot object itself is remembered, because the undo is expected to put this same object
  // back and not a new empty one.
  auto empty = controller->qms_effects()[2];
  controller->qms_change_effect_position_undo(unitSlot(delay), 2, false);
  auto unit = services->finishCreation();
  auto placed = controller->qms_effects()[2];
  EXPECT_EQ(placed->qms_audio_node()->qms_audio_component(), delay);
  EXPECT_FALSE(placed->qms_preset_data());
  EXPECT_EQ(services->shown, std::vector<std::shared_ptr<QMSAudioNodeInfo>>{placed});
  EXPECT_EQ(count(p_changed_audio_effects), 1u);
  EXPECT_EQ(document->undo.undoActionName(), "Change Effects");

  // Placing the effect may have closed something already. Clearing the list leaves just what the
  // undo closes.
  services->closed.clear();
  document->undo.undo();
  EXPECT_EQ(controller->qms_effects()[2], empty);
  // The unit leaves the chain: its window goes with it.
  EXPECT_EQ(services->closed, std::vector<std::shared_ptr<QMSAudioNodeInfo>>{placed});
  EXPECT_TRUE(services->creations.empty());
  EXPECT_TRUE(document->errors.empty());
  EXPECT_EQ(count(p_changed_audio_effects), 2u);
  EXPECT_FALSE(document->undo.canUndo());

  // "None" over a unit: undoable, and the undo makes the unit again with its state.
  controller->qms_change_effect_position_undo(unitSlot(delay), 0, false);
  auto delayUnit = services->finishCreation();
  // The state changes after the unit was made, so the undo can restore it only if it is read from
  // the unit when "None" takes its place.
  delayUnit->state = base::Value(base::Dict{{"time", 0.5}});
  auto withDelay = controller->qms_effects()[0];
  services->closed.clear();
  controller->qms_change_effect_position_undo(QMSAudioNodeInfo::QMSAudioNodeInfoVoid(), 0, false);
  EXPECT_EQ(controller->qms_effects()[0]->qms_audio_node_info_type(), QMSAudioNodeInfo::kVoid);
  EXPECT_EQ(services->closed, std::vector<std::shared_ptr<QMSAudioNodeInfo>>{withDelay});
  EXPECT_EQ(document->undo.undoActionName(), "Change Effects");
  document->undo.undo();
  // The undo of "None" over a unit needs an answer, unlike the undo to an empty slot above,
  // because a unit has to be made again.
  auto again = services->finishCreation();
  EXPECT_EQ(controller->qms_effects()[0]->qms_audio_node()->qms_audio_component(), delay);
  ASSERT_EQ(again->applied.size(), 1u);
  EXPECT_EQ(again->applied[0], delayUnit->state);
}

TEST_F(ProjectChangesTest, UndoingAwayFromAnUninstalledInstrumentReportsIt) {
  auto missing = std::make_shared<QMSAudioNodeInfo>();
  // The node carries a description but no component. It is put into the project directly, as the
  // change methods start from a unit that can be made.
  auto node = std::make_shared<QMSAudioNode>();
  node->setQms_guid_comp_desc("aumu-gone-mdaX");  // as loaded where the unit is not installed
  missing->setQms_audio_node(node);
  controller->qms_project_info()->setQms_instrument(missing);

  controller->qms_change_instrument_undo(unitSlot(piano), false);
  services->finishCreation();
  auto current = controller->qms_instrument();
  document->undo.undo();  // no component to make: the answer comes at once
  ASSERT_EQ(document->errors.size(), 1u);
  EXPECT_EQ(document->errors[0].message, "Cannot load Audio Instrument Unit");
  // The failed undo leaves the piano in place, so the project is never without an instrument.
  EXPECT_EQ(controller->qms_instrument(), current);
}

TEST_F(ProjectChangesTest, APresetTheNewUnitRefusesIsLogged) {
  std::vector<std::string> lines;
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) {
    if (level == 2) lines.push_back(line);
  });
  auto requested = unitSlot(piano);
  requested->qms_set_audio_preset(base::Value(base::Dict{{"program", 4}}));
  controller->qms_change_instrument_undo(requested, false);
  // Answer with a unit that refuses presets.
  auto c = std::move(services->creations.front());
  services->creations.clear();
  auto newNode = std::make_shared<QMSAudioNode>(c.component);
  auto unit = std::make_shared<FakeUnit>();
  unit->refuseWith = -10879;
  newNode->setQms_unit_instance(unit);
  c.completion(newNode);
  // The observer writes into the local vector, so it is removed as soon as the completion is done
  // and before an assertion can leave the test.
  WRLLog::shared().setLineObserver(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("*** qms_change_instrument _my_instrument cannot set preset error: -10879"),
            std::string::npos);
  EXPECT_EQ(controller->qms_instrument()->qms_audio_node(), newNode);  // the unit stays with its own settings
}

// What another thread took of the project stays as it was while the main
// thread changes channels, rebinds or swaps the instrument; each change is
// published whole before its event.
TEST_F(ProjectChangesTest, ThePublishedRoutingNeverChangesUnderItsReader) {
  midi::EndpointDescription description;
  description.name = "Synth In";
  auto destination = std::make_shared<MidiDestinationEndpoint>(description);
  // The guid is derived from the endpoint itself, so the slot's record and the entry added to the
  // services later match.
  const std::string guid = QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*destination);
  controller->qms_set_instrument_undo(midiSlot(guid, 3));
  // This pointer stands for the other thread's view. It is held across all the changes below and
  // must keep its values.
  const auto held = controller->qms_midi_routing();
  ASSERT_TRUE(held && held->output && held->input);
  EXPECT_EQ(held->output->qms_midi_channel(), 3);
  EXPECT_TRUE(held->can_play_midi);

  // The watcher overwrites this on every event, so it ends up with the routing seen at the latest
  // one. Finding channel 5 in it shows that the routing is published before listeners are called.
  std::shared_ptr<const QMSMIDIRouting> seenAtEvent;
  auto watcher = std::make_shared<int>();
  document->center->wl_listen_event_key_block(watcher, p_changed_midi_input_configuration,
                                              [&](const WRLEvent&) { seenAtEvent = controller->qms_midi_routing(); });
  controller->qms_set_midi_channel_output(9);
  controller->qms_set_midi_channel_input(5);
  // The destination becomes known to the services only now, so the routing taken earlier has an
  // output record without one.
  services->destinations[guid] = destination;
  controller->qms_fill_basic_info();  // the synth came back: the slot's record is bound

  // The held routing still says output 3, input 0 and no destination, while the current one says
  // 9, 5 and the synth. A change that wrote into the shared records would show up here.
  EXPECT_EQ(held->output->qms_midi_channel(), 3);
  EXPECT_EQ(held->input->qms_midi_channel(), 0);
  EXPECT_FALSE(held->output->qms_midi_destination());
  const auto now = controller->qms_midi_routing();
  EXPECT_EQ(now->output->qms_midi_channel(), 9);
  EXPECT_EQ(now->input_channel, 5);
  EXPECT_EQ(now->output->qms_midi_destination(), destination);
  ASSERT_TRUE(seenAtEvent);
  EXPECT_EQ(seenAtEvent->input_channel, 5);
  EXPECT_EQ(controller->qms_midi_channel_input(), 5);
  EXPECT_EQ(controller->qms_midi_channel_output(), 9);
}

}  // namespace
