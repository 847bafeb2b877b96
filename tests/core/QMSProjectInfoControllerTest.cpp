/*
 * Exercises the project controller through its whole cycle: fill a project with defaults or chosen
 * values, save it to a folder as ProjectInfo.plist, then load that folder and compare. Saving and
 * loading mostly use two separate controllers, so what the second one shows has passed through the
 * file. They share one set of test services, whose lists of installed units, audio devices and
 * MIDI destinations stand for the machine. Loading looks saved choices up in those lists, so a
 * test changes them after the save and before the load to act out a device or plug-in that has
 * come or gone. The later tests write damaged files by hand and check which fields are mended and
 * which files are refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/QMSProjectInfoController.h"
#include "platform/base/Plist.h"
#include "tests/core/ProjectTestDoubles.h"
#include "tests/support/TestFolders.h"

namespace {

using projecttest::component;
using projecttest::TestDocument;
using projecttest::TestServices;

// The model is built from a dictionary, and the default flags are then set through setters. Each
// device gets the same id, 30, so the id cannot tell two of them apart; name and device_uid have
// to.
std::shared_ptr<QMSAudioDeviceModel> device(const std::string& name, const std::string& uid, int ich, int och,
                                            bool defaultIn = false, bool defaultOut = false) {
  auto d = std::make_shared<QMSAudioDeviceModel>(
      base::Dict{{"name", name}, {"device_uid", uid}, {"ich", ich}, {"och", och}, {"id", 30}});
  d->setQms_device_default_input(defaultIn);
  d->setQms_device_default_output(defaultOut);
  return d;
}

// Sets the output channels and leaves the input channels unset. The rebinding test relies on this
// when it checks that a loaded output choice still has no input channels.
std::shared_ptr<QMSAudioDeviceInfo> outputChoice(std::shared_ptr<QMSAudioDeviceModel> model,
                                                 QMSAudioDeviceInfo::Channels channels) {
  auto c = std::make_shared<QMSAudioDeviceInfo>();
  c->setQms_audio_device_model(std::move(model));
  c->setQms_output_channels(std::move(channels));
  return c;
}

// GoogleTest builds a new fixture for each test, so changes to the services or the folder do not
// leak from one test into the next. Within a test they persist: later loop rounds and later
// controllers see whatever was set last.
class ProjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only what is listed here can be bound when a project loads. The speaker and the microphone
    // carry the same uid, as two sides of one card, so they are told apart by the list they stand
    // in.
    services->installed = {dls, piano, delay};
    services->outputs = {device("Speakers", "hw:CARD=PCH,DEV=0", 0, 2, false, true)};
    services->inputs = {device("Mic", "hw:CARD=PCH,DEV=0", 1, 0, true, false)};
  }
  // Each call gives a new controller over the same document and services. A test can therefore
  // write with one, change the services, and read with another.
  std::shared_ptr<QMSProjectInfoController> make() {
    return std::make_shared<QMSProjectInfoController>(document, services);
  }

  // The codes are four characters wide, so "dls " needs its trailing space. It shows up again
  // inside the joined description "aumu-dls -appl", and dropping it would break the comparison.
  std::shared_ptr<QMSAudioComponent> dls = component("aumu", "dls ", "appl", "DLSMusicDevice");
  std::shared_ptr<QMSAudioComponent> piano = component("aumu", "pian", "mdaX", "Piano");
  std::shared_ptr<QMSAudioComponent> delay = component("aufx", "dely", "mdaX", "Delay");
  std::shared_ptr<TestDocument> document = std::make_shared<TestDocument>();
  std::shared_ptr<TestServices> services = std::make_shared<TestServices>();
  std::string folder = testsupport::makeTempFolder("Live.tolvane");
};

TEST_F(ProjectModelTest, NewProjectGetsTheDefaultsAndTheSystemOutput) {
  // A default device with two outputs gives channels {1, 2}, and one with a single output gives
  // {1}. "Other" has two outputs but no default flag, so it is not picked merely for being
  // present: the project gets "Default Output" with no channels at all.
  struct Case {
    std::vector<std::shared_ptr<QMSAudioDeviceModel>> outputs;
    const char* name;
    std::optional<QMSAudioDeviceInfo::Channels> channels;
  } cases[] = {
      {{device("Speakers", "hw:A", 0, 2, false, true)}, "Speakers", QMSAudioDeviceInfo::Channels{1, 2}},
      {{device("Speaker", "hw:B", 0, 1, false, true)}, "Speaker", QMSAudioDeviceInfo::Channels{1}},
      {{device("Other", "hw:C", 0, 2)}, "Default Output", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services->outputs = c.outputs;
    auto controller = make();
    controller->qms_load_default();
    EXPECT_EQ(controller->qms_audio_output_hal()->qms_audio_device_model()->qms_device_name(), c.name);
    EXPECT_EQ(controller->qms_audio_output_hal()->qms_output_channels(), c.channels);
    EXPECT_TRUE(controller->qms_audio_input_hal()->qms_audio_device_model()->qms_none());
  }
  auto controller = make();
  controller->qms_load_default();
  const auto& project = *controller->qms_project_info();
  EXPECT_EQ(project.qms_interface_device(), 0);
  EXPECT_FALSE(project.qms_mode_scale());
  // -1 stands for no note chosen. Zero cannot serve for that, because 0 is itself a note.
  EXPECT_EQ(project.qms_mode_scale_note(), -1);
  ASSERT_TRUE(project.qms_instrument()->qms_audio_node());
  EXPECT_EQ(project.qms_instrument()->qms_audio_node()->qms_audio_component(), dls);
  EXPECT_EQ(project.qms_instrument()->qms_audio_node()->qms_guid_comp_desc(), "aumu-dls -appl");
  ASSERT_EQ(project.qms_effects().size(), 4u);
  // The four slots exist from the start and are empty, so code may index 0 to 3 in a new project
  // without checking the size first.
  for (const auto& e : project.qms_effects()) EXPECT_TRUE(e->qms_has_no_audio_node());
  EXPECT_EQ(project.qms_midi_device_input_info()->qms_midi_device_type(), 1);
  EXPECT_EQ(project.qms_midi_device_input_info()->qms_guid_midi_device(), "All");
  EXPECT_EQ(project.qms_volume_in(), 1.0);
  EXPECT_EQ(project.qms_volume_out(), 1.0);
  EXPECT_EQ(project.qms_mute_volume_in(), 0.0);
  EXPECT_EQ(project.qms_tempo_bpm(), 120.0);

  // No General MIDI instrument on this machine yet: the slot still names it,
  // so a project saved now plays it wherever it exists.
  services->installed.clear();
  // Loading the defaults again on a used controller sets the instrument anew. The slot is
  // therefore read through the controller after this call, not through the project reference taken
  // before it.
  controller->qms_load_default();
  const auto& node = controller->qms_instrument()->qms_audio_node();
  ASSERT_TRUE(node);
  EXPECT_FALSE(node->qms_audio_component());
  EXPECT_EQ(node->qms_guid_comp_desc(), "aumu-dls -appl");
  ASSERT_TRUE(controller->qms_save_to_path(folder));
  // The unit is installed only after the save, so the file was written with nothing but its
  // description. The new controller has to find the unit from that text, which shows that an
  // unbound slot loses nothing.
  services->installed.push_back(dls);
  auto reopened = make();
  ASSERT_TRUE(reopened->qms_load_from_path(folder));
  EXPECT_EQ(reopened->qms_instrument()->qms_audio_node()->qms_audio_component(), dls);
}

TEST_F(ProjectModelTest, FreshProjectFileHoldsItsPropertiesButNoKeyType) {
  auto controller = make();
  controller->qms_load_default();
  ASSERT_TRUE(controller->qms_save_to_path(folder));
  const auto file = base::readPlistFile(folder + "/ProjectInfo.plist");
  ASSERT_TRUE(file && file->isDict());
  for (const char* key : {"qms_interface_device", "qms_mode_scale_note", "qms_instrument", "qms_effects",
                          "qms_audio_output_hal", "qms_audio_input_hal", "qms_midi_device_input_info", "qms_volume_in",
                          "qms_volume_out", "qms_mute_volume_in", "qms_mute_volume_out", "qms_tempo_bpm", "qms_session"})
    EXPECT_TRUE(file->find(key)) << key;
  // The scale is an optional value, and while unset it is left out of the file instead of being
  // written as some placeholder. Zeros are different: the mute volume and the session below are
  // written even though they are 0.
  EXPECT_FALSE(file->find("qms_mode_scale"));
  EXPECT_EQ(*file->find("qms_mute_volume_out"), base::Value(0.0));
  EXPECT_EQ(*file->find("qms_session"), base::Value(0));
}

TEST_F(ProjectModelTest, SaveAndLoadKeepEveryProperty) {
  auto unit = std::make_shared<projecttest::FakeUnit>();
  // The state is put on the running unit and not on the instrument's preset. The preset expected
  // after loading can therefore only come from a save that asks the unit for its current state.
  unit->state = base::Value(base::Dict{{"program", 5}});
  auto controller = make();
  controller->qms_load_default();
  auto& project = *controller->qms_project_info();
  // The values here differ from the defaults, for example device 2 against 0 and note 9 against
  // -1. A property lost on the way would come back as its default and fail the comparison.
  project.setQms_interface_device(2);
  project.setQms_mode_scale(2);
  project.setQms_mode_scale_note(9);
  auto instrument = std::make_shared<QMSAudioNodeInfo>();
  instrument->setQms_audio_node(std::make_shared<QMSAudioNode>(piano));
  instrument->qms_audio_node()->setQms_unit_instance(unit);
  project.setQms_instrument(instrument);
  // This copies the list, so replacing entries in it does not touch the project until
  // setQms_effects hands the list back.
  auto effects = project.qms_effects();
  effects[1] = std::make_shared<QMSAudioNodeInfo>();
  effects[1]->setQms_audio_node(std::make_shared<QMSAudioNode>(delay));
  // A void slot is not the same as an empty one. Slot 0 comes back simply without a node, while
  // slot 3 must come back with its kind still kVoid.
  effects[3] = QMSAudioNodeInfo::QMSAudioNodeInfoVoid();
  project.setQms_effects(effects);
  project.setQms_audio_output_hal(outputChoice(services->outputs[0], {1, 2}));
  auto input = std::make_shared<QMSAudioDeviceInfo>();
  input->setQms_audio_device_model(services->inputs[0]);
  input->setQms_input_channels(QMSAudioDeviceInfo::Channels{1});
  project.setQms_audio_input_hal(input);
  auto midi = std::make_shared<QMSMIDIDeviceInfo>();
  midi->setQms_midi_device_type(2);
  midi->setQms_guid_midi_device("Model-Maker-Keys-7-Keys Port-8");
  midi->setQms_midi_device_name("Keys Port");
  midi->setQms_midi_channel(3);
  project.setQms_midi_device_input_info(midi);
  project.setQms_volume_in(0.25);
  project.setQms_volume_out(0.75);
  project.setQms_mute_volume_in(1.0);
  project.setQms_mute_volume_out(0.0);
  // 87.25, like the volumes 0.25 and 0.75, is exact in binary floating point, so the checks after
  // loading can ask for equality without a tolerance.
  project.setQms_tempo_bpm(87.25);
  ASSERT_TRUE(controller->qms_save_to_path(folder));

  auto reader = make();
  ASSERT_TRUE(reader->qms_load_from_path(folder));
  const auto& back = *reader->qms_project_info();
  EXPECT_EQ(back.qms_interface_device(), 2);
  EXPECT_EQ(back.qms_mode_scale(), 2);
  EXPECT_EQ(back.qms_mode_scale_note(), 9);
  ASSERT_TRUE(back.qms_instrument()->qms_audio_node());
  EXPECT_EQ(back.qms_instrument()->qms_audio_node()->qms_audio_component(), piano);  // rebound
  EXPECT_EQ(back.qms_instrument()->qms_audio_preset(), std::optional<base::Value>(unit->state));  // taken at save
  ASSERT_EQ(back.qms_effects().size(), 4u);
  EXPECT_TRUE(back.qms_effects()[0]->qms_has_no_audio_node());
  EXPECT_EQ(back.qms_effects()[1]->qms_audio_node()->qms_audio_component(), delay);
  EXPECT_EQ(back.qms_effects()[3]->qms_audio_node_info_type(), QMSAudioNodeInfo::kVoid);
  // Comparing shared pointers compares addresses. This passes only if loading took the device
  // object from the services' list; a model rebuilt from the saved record would have equal fields
  // but fail.
  EXPECT_EQ(back.qms_audio_output_hal()->qms_audio_device_model(), services->outputs[0]);
  EXPECT_EQ(back.qms_audio_output_hal()->qms_output_channels(), (QMSAudioDeviceInfo::Channels{1, 2}));
  EXPECT_EQ(back.qms_audio_input_hal()->qms_audio_device_model(), services->inputs[0]);
  EXPECT_EQ(back.qms_audio_input_hal()->qms_input_channels(), (QMSAudioDeviceInfo::Channels{1}));
  EXPECT_EQ(back.qms_midi_device_input_info()->qms_guid_midi_device(), "Model-Maker-Keys-7-Keys Port-8");
  EXPECT_EQ(back.qms_midi_device_input_info()->qms_midi_device_type(), 2);
  EXPECT_EQ(back.qms_midi_device_input_info()->qms_midi_channel(), 3);
  EXPECT_EQ(back.qms_volume_in(), 0.25);
  EXPECT_EQ(back.qms_volume_out(), 0.75);
  EXPECT_EQ(back.qms_mute_volume_in(), 1.0);
  EXPECT_EQ(back.qms_mute_volume_out(), 0.0);
  EXPECT_EQ(back.qms_tempo_bpm(), 87.25);
  EXPECT_EQ(back.qms_session(), 0);
}

TEST_F(ProjectModelTest, RebindingFindsSavedDevicesByNameAndUidOrFallsBackToTheDefault) {
  // This device has no default flag, so a load can arrive at it only by matching the saved record,
  // not by falling back.
  auto x = device("Interface", "hw:CARD=X,DEV=0", 2, 8);
  // The stored output choice is channels {5, 6} in each case. A device found again keeps them; a
  // fallback gets its own, {1, 2} for stereo or {1} for mono, since 5 and 6 may not exist there.
  // Name and UID must both match: "Interface" on card Y is passed over for "Speakers". With no
  // default either, the channels are unset. A stored "None" is a choice and is kept, channels
  // included, although a default output is present.
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<QMSAudioDeviceModel>> present;
    std::shared_ptr<QMSAudioDeviceModel> stored;
    const char* name;
    std::optional<QMSAudioDeviceInfo::Channels> channels;
  } cases[] = {
      {"present", {device("Speakers", "hw:A", 0, 2, false, true), x}, x, "Interface", QMSAudioDeviceInfo::Channels{5, 6}},
      {"absent, stereo default", {device("Speakers", "hw:A", 0, 2, false, true)}, x, "Speakers",
       QMSAudioDeviceInfo::Channels{1, 2}},
      {"absent, mono default", {device("Speaker", "hw:B", 0, 1, false, true)}, x, "Speaker",
       QMSAudioDeviceInfo::Channels{1}},
      {"same name, new UID", {device("Interface", "hw:CARD=Y,DEV=0", 2, 8), device("Speakers", "hw:A", 0, 2, false, true)},
       x, "Speakers", QMSAudioDeviceInfo::Channels{1, 2}},
      {"nothing to fall back to", {}, x, "Default Output", std::nullopt},
      {"None is kept", {device("Speakers", "hw:A", 0, 2, false, true)}, QMSAudioDeviceModel::QMSAudioDeviceNone(), "None",
       QMSAudioDeviceInfo::Channels{5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto writer = make();
    writer->qms_load_default();
    writer->qms_project_info()->setQms_audio_output_hal(outputChoice(c.stored, {5, 6}));
    auto input = std::make_shared<QMSAudioDeviceInfo>();
    input->setQms_audio_device_model(c.stored);
    input->setQms_input_channels(QMSAudioDeviceInfo::Channels{2});
    writer->qms_project_info()->setQms_audio_input_hal(input);
    ASSERT_TRUE(writer->qms_save_to_path(folder));

    // The lists change between save and load, so the file is written under the previous devices
    // and read under those of this case.
    services->outputs = c.present;
    // The saved input is present in each round beside a default microphone. A load that fell back
    // too eagerly would answer "Mic" instead of the saved device.
    services->inputs = {device("Mic", "hw:M", 1, 0, true, false), x};
    auto reader = make();
    ASSERT_TRUE(reader->qms_load_from_path(folder));
    const auto output = reader->qms_audio_output_hal();
    EXPECT_EQ(output->qms_audio_device_model()->qms_device_name(), c.name);
    EXPECT_EQ(output->qms_output_channels(), c.channels);
    EXPECT_FALSE(output->qms_input_channels());
    // The input side follows the same rule over the input devices.
    const auto in = reader->qms_audio_input_hal();
    if (c.stored->qms_none()) {
      EXPECT_TRUE(in->qms_audio_device_model()->qms_none());
    } else {
      EXPECT_EQ(in->qms_audio_device_model(), x);
      EXPECT_EQ(in->qms_input_channels(), (QMSAudioDeviceInfo::Channels{2}));
    }
  }
  // An input that is gone becomes the system default input, with one channel for a mono device.
  auto writer = make();
  writer->qms_load_default();
  auto input = std::make_shared<QMSAudioDeviceInfo>();
  input->setQms_audio_device_model(x);
  input->setQms_input_channels(QMSAudioDeviceInfo::Channels{2});
  writer->qms_project_info()->setQms_audio_input_hal(input);
  ASSERT_TRUE(writer->qms_save_to_path(folder));
  // The saved device had channel 2 selected, which the one-channel microphone does not have. The
  // channels must be chosen anew for the fallback device and not carried over.
  services->inputs = {device("Mic", "hw:M", 1, 0, true, false)};
  auto reader = make();
  ASSERT_TRUE(reader->qms_load_from_path(folder));
  EXPECT_EQ(reader->qms_audio_input_hal()->qms_audio_device_model()->qms_device_name(), "Mic");
  EXPECT_EQ(reader->qms_audio_input_hal()->qms_input_channels(), (QMSAudioDeviceInfo::Channels{1}));
  EXPECT_FALSE(reader->qms_audio_input_hal()->qms_output_channels());
}

TEST_F(ProjectModelTest, RebindingBindsThePresentMidiOutputAndUnitsAndKeepsTheAbsent) {
  midi::EndpointDescription description;
  description.name = "Synth In";
  description.uniqueId = -2;
  auto destination = std::make_shared<MidiDestinationEndpoint>(description);
  // The identifier comes from the same function that names endpoints elsewhere, so the test does
  // not depend on its format. The saved record and the key in the services' destinations then
  // agree by construction.
  const std::string guid = QMSMIDIDeviceInfo::QMS_MIDI_DEVICE_ENDPOINT_GUID(*destination);

  auto writer = make();
  writer->qms_load_default();
  auto slot = QMSAudioNodeInfo::QMSAudioNodeInfoMidi();
  auto record = std::make_shared<QMSMIDIDeviceInfo>();
  record->setQms_midi_device_type(2);
  record->setQms_guid_midi_device(guid);
  record->setQms_midi_device_name("Synth");
  slot->setQms_audio_midi_device(record);
  writer->qms_project_info()->setQms_instrument(slot);
  // The copied list still points to the project's own slot objects. Setting a node on one of them
  // changes the project directly, so no setQms_effects is needed here, unlike when whole entries
  // are replaced.
  auto effects = writer->qms_effects();
  effects[0]->setQms_audio_node(std::make_shared<QMSAudioNode>(delay));
  effects[2]->setQms_audio_node(std::make_shared<QMSAudioNode>(component("aufx", "gone", "mdaX", "Gone")));
  ASSERT_TRUE(writer->qms_save_to_path(folder));

  auto absent = make();
  ASSERT_TRUE(absent->qms_load_from_path(folder));
  // The destination is not among the services yet, so nothing can be bound. Name and identifier
  // must survive as saved, because the next load needs the identifier to find the endpoint.
  auto stays = absent->qms_instrument()->qms_audio_midi_device();
  EXPECT_FALSE(stays->qms_midi_destination());
  EXPECT_EQ(stays->qms_midi_device_name(), "Synth");
  EXPECT_EQ(stays->qms_guid_midi_device(), guid);
  EXPECT_EQ(absent->qms_effects()[0]->qms_audio_node()->qms_audio_component(), delay);
  EXPECT_FALSE(absent->qms_effects()[2]->qms_audio_node()->qms_audio_component());
  EXPECT_EQ(absent->qms_effects()[2]->qms_audio_node()->qms_guid_comp_desc(), "aufx-gone-mdaX");

  // The file stays as it is and only the services change, so the binding seen next comes from the
  // lookup during loading.
  services->destinations[guid] = destination;
  auto present = make();
  ASSERT_TRUE(present->qms_load_from_path(folder));
  EXPECT_EQ(present->qms_instrument()->qms_audio_midi_device()->qms_midi_destination(), destination);
}

TEST_F(ProjectModelTest, DamagedFieldsAreClampedOrDefaultedWhenLoading) {
  // Wrong types fall back to the default: "two" gives device 0 and "yes" gives mute 0.0. Volumes
  // out of range are clamped to 0 and 1, so -0.5 becomes 0.0 and 7 becomes 1.0. Scale 7 and note
  // 12 are not clamped but reset to unset and -1, since the nearest valid choice would be one
  // nobody made. The short effects list is filled up to four slots, and the absent MIDI entry
  // becomes "All".
  const base::Dict stored{
      {"qms_interface_device", "two"},
      {"qms_mode_scale", 7},
      {"qms_mode_scale_note", 12},
      {"qms_instrument", base::Array{}},
      {"qms_effects", base::Array{base::Dict{}, 3, base::Dict{}}},
      {"qms_audio_output_hal", base::Dict{}},
      {"qms_audio_input_hal", "None"},
      {"qms_volume_in", -0.5},
      {"qms_volume_out", 7},
      {"qms_mute_volume_in", 3},
      {"qms_mute_volume_out", "yes"},
      {"qms_tempo_bpm", 0},
  };
  base::writePlistFile(folder + "/ProjectInfo.plist", base::Value(stored));
  auto controller = make();
  // Damage inside single fields does not make the load fail. Only a file that yields no dictionary
  // is refused, as a later test checks.
  ASSERT_TRUE(controller->qms_load_from_path(folder));
  const auto& p = *controller->qms_project_info();
  EXPECT_EQ(controller->qms_interface_device(), 0);
  EXPECT_FALSE(p.qms_mode_scale());
  EXPECT_EQ(p.qms_mode_scale_note(), -1);
  ASSERT_TRUE(p.qms_instrument()->qms_audio_node());
  EXPECT_EQ(p.qms_instrument()->qms_audio_node()->qms_audio_component(), dls);
  EXPECT_EQ(p.qms_effects().size(), 4u);
  EXPECT_EQ(p.qms_audio_output_hal()->qms_audio_device_model(), services->outputs[0]);
  EXPECT_TRUE(p.qms_audio_input_hal()->qms_audio_device_model()->qms_none());
  EXPECT_EQ(p.qms_midi_device_input_info()->qms_guid_midi_device(), "All");
  EXPECT_EQ(p.qms_volume_in(), 0.0);
  EXPECT_EQ(p.qms_volume_out(), 1.0);
  EXPECT_EQ(p.qms_mute_volume_in(), 1.0);
  EXPECT_EQ(p.qms_mute_volume_out(), 0.0);
  EXPECT_EQ(p.qms_tempo_bpm(), 20.0);

  // Finite tempos are clamped to 20 through 300, so 1e9 becomes 300. Infinity and NaN become 120
  // instead. NaN needs its own check, because each ordered comparison with it is false and a plain
  // clamp would let it through. A null entry means that the key is left out.
  struct Tempo {
    base::Value stored;
    double loaded;
  } tempos[] = {{1e9, 300}, {std::nan(""), 120}, {INFINITY, 120}, {"fast", 120}, {base::Value(), 120}, {95.5, 95.5}};
  for (const auto& t : tempos) {
    // The dictionary goes straight into the project without a file, so NaN and infinity reach the
    // checks unchanged by any text form. Six stored effects must be cut to four.
    QMSProjectInfo project;
    base::Dict d;
    if (!t.stored.isNull()) d["qms_tempo_bpm"] = t.stored;
    d["qms_volume_out"] = std::nan("");
    d["qms_effects"] = base::Array(6, base::Value(base::Dict{}));
    project.wl_fromPlist(base::Value(d));
    EXPECT_EQ(project.qms_tempo_bpm(), t.loaded);
    EXPECT_EQ(project.qms_volume_out(), 1.0);
    EXPECT_EQ(project.qms_effects().size(), 4u);
  }
}

TEST_F(ProjectModelTest, DamagedMidiChoicesAndSlotKindsAreMendedWhenLoading) {
  auto midiInput = [](long long kind, long long channel) {
    return base::Dict{{"qms_midi_device_type", kind}, {"qms_guid_midi_device", "keys"}, {"qms_midi_channel", channel}};
  };
  // A channel from 1 to 16 is kept, and one outside becomes 0, which means all channels, while the
  // chosen device stays. An unknown kind costs the whole record: kind 3 with the valid channel 5
  // still ends as "All" with channel 0.
  const struct {
    const char* what;
    base::Dict input;
    const char* guid;
    std::int64_t channel;
  } inputs[] = {
      {"kept", midiInput(2, 16), "keys", 16},
      {"channel above 16", midiInput(2, 999), "keys", 0},
      {"negative channel", midiInput(2, -3), "keys", 0},
      {"unknown kind", midiInput(-4, 5), "All", 0},
      {"unknown kind above", midiInput(3, 5), "All", 0},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.what);
    base::writePlistFile(folder + "/ProjectInfo.plist",
                         base::Value(base::Dict{{"qms_midi_device_input_info", c.input}}));
    auto controller = make();
    ASSERT_TRUE(controller->qms_load_from_path(folder));
    EXPECT_EQ(controller->qms_midi_device_input_info()->qms_guid_midi_device(), c.guid);
    EXPECT_EQ(controller->qms_midi_channel_input(), c.channel);
  }

  // A MIDI output instrument with a channel out of range plays on all channels.
  const base::Dict midiSlot{{"qms_audio_node_info_type", 1}, {"qms_audio_midi_device", midiInput(2, 40)}};
  base::writePlistFile(folder + "/ProjectInfo.plist", base::Value(base::Dict{{"qms_instrument", midiSlot}}));
  auto controller = make();
  ASSERT_TRUE(controller->qms_load_from_path(folder));
  EXPECT_EQ(controller->qms_midi_channel_output(), std::optional<std::int64_t>(0));

  // A "None" instrument that also names a unit stays "None": no unit is bound for it.
  const base::Dict none{{"qms_audio_node_info_type", 2},
                        {"qms_audio_node", base::Dict{{"qms_guid_comp_desc", "aumu-dls -appl"}}}};
  base::writePlistFile(folder + "/ProjectInfo.plist", base::Value(base::Dict{{"qms_instrument", none}}));
  // The controller that just held a MIDI instrument is used again, so this also checks that a
  // second load replaces the earlier instrument.
  ASSERT_TRUE(controller->qms_load_from_path(folder));
  EXPECT_EQ(controller->qms_instrument()->qms_name(), "None");
  EXPECT_TRUE(controller->qms_instrument()->qms_has_no_audio_node());
}

TEST_F(ProjectModelTest, AFileThatIsNoProjectRefusesToOpenWithItsReason) {
  // The first text does not parse at all. The second is a valid property list whose top level is
  // an array, which must be refused as well because properties are looked up by key.
  const std::pair<const char*, std::string> files[] = {
      {"not a plist", "this is not a property list"},
      {"a list", base::toXmlPlist(base::Value(base::Array{1, 2}))},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    testsupport::writeTextFile(folder + "/ProjectInfo.plist", bytes);
    auto controller = make();
    std::string error;
    EXPECT_FALSE(controller->qms_load_from_path(folder, &error));
    EXPECT_NE(error.find("ProjectInfo.plist cannot be read"), std::string::npos) << error;
    ASSERT_TRUE(controller->qms_project_info());  // defaults are in place
    EXPECT_EQ(controller->qms_tempo_bpm(), 120.0);
  }
  std::string error;
  // Nothing was written to this folder, so ProjectInfo.plist is absent. The test asks only for
  // some reason here, not for particular words.
  EXPECT_FALSE(make()->qms_load_from_path(testsupport::makeTempFolder("Empty.tolvane"), &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(ProjectModelTest, AFailedWriteAnswersFalse) {
  auto controller = make();
  controller->qms_load_default();
  // Neither level of this path exists, so there is nowhere to write the file. The caller must
  // learn of it from the return value.
  EXPECT_FALSE(controller->qms_save_to_path(folder + "/missing/folder"));
}

}  // namespace
