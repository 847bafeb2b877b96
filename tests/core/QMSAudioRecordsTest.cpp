/*
 * Covers the small audio records: device models, the choice of a device with its channels, status
 * codes and errors, nodes, and unit parameters. Several of them are built from dictionaries,
 * written to plists and read back, to show which fields are stored and which are rebuilt or
 * dropped. Two tests install process-wide hooks, a text lookup and a log observer, and clear them
 * again so that later tests see the default behaviour.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/records/QMSAudioDeviceInfo.h"
#include "engine/records/QMSAudioDeviceModel.h"
#include "engine/records/QMSAudioNode.h"
#include "engine/records/QMSAudioResult.h"
#include "engine/records/QMSAudioUnitParameterInfo.h"
#include "engine/records/QMSRecordText.h"
#include "platform/base/Plist.h"
#include "tests/support/TestFolders.h"

namespace {

// Puts the first character in the highest byte: "fmt?" gives 0x666d743f. The casts to uint8_t
// prevent sign extension where char is signed.
constexpr std::uint32_t fourCC(const char (&c)[5]) {
  return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
         (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Wraps a device in a choice; leaving out the channels means no list at all, which is not the same
// as an empty list.
std::shared_ptr<QMSAudioDeviceInfo> choice(std::shared_ptr<QMSAudioDeviceModel> model,
                                           std::optional<QMSAudioDeviceInfo::Channels> out = std::nullopt) {
  auto c = std::make_shared<QMSAudioDeviceInfo>();
  c->setQms_audio_device_model(std::move(model));
  c->setQms_output_channels(std::move(out));
  return c;
}

TEST(QMSAudioDeviceModelTest, PseudoDevicesCarryOneFlagAndTheirIdentity) {
  struct Case {
    std::shared_ptr<QMSAudioDeviceModel> record;
    const char* name;
    const char* identity;
    bool none, input, output;
  } cases[] = {
      {QMSAudioDeviceModel::QMSAudioDeviceDefaultInput(), "Default Input", "Default_Input", false, true, false},
      {QMSAudioDeviceModel::QMSAudioDeviceDefaultOutput(), "Default Output", "Default_Output", false, false, true},
      {QMSAudioDeviceModel::QMSAudioDeviceNone(), "None", "None", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    EXPECT_EQ(c.record->qms_device_name(), c.name);
    EXPECT_EQ(c.record->guid(), c.identity);
    // All three pseudo devices share id 0, so the flags and the identity text are what tells them
    // apart.
    EXPECT_EQ(c.record->qms_device_id(), 0);
    EXPECT_EQ(c.record->qms_device_ich(), 0);
    EXPECT_EQ(c.record->qms_device_och(), 0);
    EXPECT_EQ(c.record->qms_device_uid(), "");
    EXPECT_EQ(c.record->qms_none(), c.none);
    EXPECT_EQ(c.record->qms_device_default_input(), c.input);
    EXPECT_EQ(c.record->qms_device_default_output(), c.output);
  }
}

TEST(QMSAudioDeviceModelTest, PseudoDeviceNamesAreLocalised) {
  // The lookup translates "None" only and hands other texts back; once it is cleared, the English
  // text is used again.
  QMSRecordText::qms_set_lookup([](const std::string& english) { return english == "None" ? "Kein" : english; });
  EXPECT_EQ(QMSAudioDeviceModel::QMSAudioDeviceNone()->qms_device_name(), "Kein");
  QMSRecordText::qms_set_lookup(nullptr);
  EXPECT_EQ(QMSAudioDeviceModel::QMSAudioDeviceNone()->qms_device_name(), "None");
}

TEST(QMSAudioDeviceModelTest, ScanDescriptionCopiesWhatIsThereAndOfTheRightType) {
  QMSAudioDeviceModel record(base::Dict{
      {"och", 2}, {"id", 41.9}, {"name", "Speakers"}, {"device_uid", "hw:CARD=PCH,DEV=0"}, {"model_uid", 7}});
  EXPECT_EQ(record.qms_device_ich(), 0);
  EXPECT_EQ(record.qms_device_och(), 2);
  // A real number is cut, not rounded: 41.9 becomes 41.
  EXPECT_EQ(record.qms_device_id(), 41);
  // The dictionary holds the number 7 here; a value of the wrong type is ignored, not converted to
  // text.
  EXPECT_EQ(record.qms_model_uid(), "");
  // The identity joins name and device uid with an underscore.
  EXPECT_EQ(record.guid(), "Speakers_hw:CARD=PCH,DEV=0");
  EXPECT_FALSE(record.qms_device_default_output());
}

TEST(QMSAudioDeviceInfoTest, DisplayTextNamesTheDeviceAndItsChannels) {
  // The two trailing spaces matter: they are trimmed when no channels follow, but stay in front of
  // the suffix, so the name plus " - Stereo 1+2" shows three spaces before the dash.
  auto speakers = std::make_shared<QMSAudioDeviceModel>(base::Dict{{"name", "Speakers  "}});
  struct Case {
    std::optional<QMSAudioDeviceInfo::Channels> channels;
    const char* text;
  } cases[] = {
      {std::nullopt, "Speakers"},
      {QMSAudioDeviceInfo::Channels{}, "Speakers"},
      {QMSAudioDeviceInfo::Channels{1, 2}, "Speakers   - Stereo 1+2"},
      {QMSAudioDeviceInfo::Channels{3}, "Speakers   - Stereo 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(choice(speakers, c.channels)->qms_audio_output_name(), c.text);
  auto input = std::make_shared<QMSAudioDeviceInfo>();
  input->setQms_audio_device_model(speakers);
  input->setQms_input_channels(QMSAudioDeviceInfo::Channels{1});
  EXPECT_EQ(input->qms_audio_input_name(), "Speakers   - Stereo 1");
  EXPECT_EQ(input->qms_audio_output_name(), "Speakers");
}

TEST(QMSAudioDeviceInfoTest, ChoicesCompareByDeviceIdOnly) {
  auto a = std::make_shared<QMSAudioDeviceModel>(base::Dict{{"id", 40}, {"name", "A"}});
  auto b = std::make_shared<QMSAudioDeviceModel>(base::Dict{{"id", 41}, {"name", "A"}});
  auto none = choice(QMSAudioDeviceModel::QMSAudioDeviceNone());
  // Both sides have id 0, so None equals Default Output although they are different pseudo
  // devices.
  EXPECT_TRUE(none->isEqual(choice(QMSAudioDeviceModel::QMSAudioDeviceDefaultOutput()).get()));
  // Channels 1+2 and 3+4 of the same device still count as the same choice.
  EXPECT_TRUE(choice(a, {{1, 2}})->isEqual(choice(a, {{3, 4}}).get()));
  EXPECT_FALSE(choice(a)->isEqual(choice(b).get()));
  EXPECT_FALSE(none->isEqual(nullptr));
  EXPECT_TRUE(none->isEqual(std::make_shared<QMSAudioDeviceInfo>().get()));  // no device reads as id 0
}

TEST(QMSAudioDeviceInfoTest, RoundTripKeepsEveryFieldAndRebuildsTheIdentity) {
  auto model = std::make_shared<QMSAudioDeviceModel>(base::Dict{
      {"ich", 2}, {"och", 8}, {"id", 77}, {"name", "Interface"}, {"device_uid", "hw:CARD=X,DEV=0"}, {"model_uid", "m"}});
  model->setQms_device_default_output(true);
  const std::string path = testsupport::makeTempFolder() + "/choice.plist";
  ASSERT_TRUE(choice(model, {{3, 4}})->wl_writePlistPath(path));
  const auto onDisk = base::readPlistFile(path);
  ASSERT_TRUE(onDisk);
  EXPECT_FALSE(onDisk->find("qms_input_channels"));  // the other direction stays absent

  auto back = WRLObject::WL_FromPlistPath<QMSAudioDeviceInfo>(path);
  ASSERT_TRUE(back);
  auto m = back->qms_audio_device_model();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->qms_device_ich(), 2);
  EXPECT_EQ(m->qms_device_och(), 8);
  EXPECT_EQ(m->qms_device_id(), 77);
  EXPECT_EQ(m->qms_device_name(), "Interface");
  EXPECT_EQ(m->qms_device_uid(), "hw:CARD=X,DEV=0");
  EXPECT_EQ(m->qms_model_uid(), "m");
  EXPECT_FALSE(m->qms_none());
  EXPECT_FALSE(m->qms_device_default_input());
  EXPECT_TRUE(m->qms_device_default_output());
  EXPECT_TRUE(m->isEqual(*model));
  EXPECT_EQ(back->qms_output_channels(), (QMSAudioDeviceInfo::Channels{3, 4}));
  EXPECT_FALSE(back->qms_input_channels());

  QMSAudioDeviceModel pseudo;
  pseudo.wl_fromPlist(QMSAudioDeviceModel::QMSAudioDeviceNone()->wl_toPlist());
  EXPECT_EQ(pseudo.guid(), "None");
}

TEST(QMSAudioDeviceInfoTest, ChannelListsFromAFileKeepOnlyChannelNumbers) {
  QMSAudioDeviceInfo c;
  // Only 1 and 4 survive: "2" is a string, 0 and -3 are below the first channel, 2.5 is not whole
  // and 2^40 exceeds a 32-bit int. The input entry is a string and not an array, so that list
  // stays absent.
  c.wl_fromPlist(base::Value(base::Dict{
      {"qms_output_channels", base::Array{1, "2", 0, -3, 2.5, 4, 1LL << 40}},
      {"qms_input_channels", "1+2"},
  }));
  EXPECT_EQ(c.qms_output_channels(), (QMSAudioDeviceInfo::Channels{1, 4}));
  EXPECT_FALSE(c.qms_input_channels());
}

// A status whose four bytes are all printable is shown as quoted characters, anything else as a
// signed decimal: -10879 is 0xffffd581, which has unprintable bytes. INT32_MIN is included because
// it has no positive counterpart in 32 bits.
TEST(QMSAudioResultTest, StatusTextIsFourCharactersOrTheDecimalNumber) {
  struct Case {
    std::int32_t status;
    const char* text;
  } cases[] = {
      {static_cast<std::int32_t>(fourCC("fmt?")), "'fmt?'"},
      {-10879, "-10879"},
      {INT32_MIN, "-2147483648"},
      {0x66006d74, "1711304052"},  // one byte is not printable
      {1, "1"},
      {0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QMSAudioResult::qms_ErrorMessage(c.status), c.text) << c.status;
}

TEST(QMSAudioResultTest, ErrorLineIsLoggedOnlyForAFailure) {
  std::vector<std::pair<int, std::string>> lines;
  WRLLog::shared().setLineObserver([&](int level, const std::string& line) { lines.emplace_back(level, line); });
  // Status 0 means success: the call returns false and logs nothing. The failing status below
  // returns true, so a caller can log and branch in one expression.
  EXPECT_FALSE(QMSAudioResult::qms_printErrorMessage_withStatus("AUGraphInitialize", 0));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(QMSAudioResult::qms_printErrorMessage_withStatus("AUGraphInitialize", -10879));
  // The observer refers to the local vector, so it has to be removed before the test ends.
  WRLLog::shared().setLineObserver(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 2);
  EXPECT_NE(lines[0].second.find("*** AUGraphInitialize error: -10879"), std::string::npos) << lines[0].second;
}

TEST(QMSAudioResultTest, ErrorCarriesTheStatusTextAndEachComment) {
  QMSAudioResult ok;
  ok.setQms_status(0);
  EXPECT_FALSE(ok.qms_error());
  QMSAudioResult failed;
  failed.setQms_status(-50);
  failed.qms_add_error_comment("qms_stream_format");
  failed.qms_add_error_comment("instrument");
  EXPECT_EQ(failed.qms_status(), -50);
  ASSERT_TRUE(failed.qms_error());
  // The message starts with the status text and gains each comment in the order added, separated
  // by spaces.
  EXPECT_EQ(failed.qms_error()->message, "-50 qms_stream_format instrument");
  EXPECT_EQ(failed.qms_error()->level, 5);
}

TEST(QMSAudioNodeTest, IdentityTextFromTheComponentCodes) {
  auto dls = std::make_shared<QMSAudioComponent>(
      QMSAudioComponentDescription{fourCC("aumu"), fourCC("dls "), fourCC("appl")}, "DLSMusicDevice");
  QMSAudioNode node(dls);
  // Codes keep their full four characters, so the trailing space of "dls " stays in the text.
  EXPECT_EQ(node.qms_guid_comp_desc(), "aumu-dls -appl");
  EXPECT_EQ(node.qms_guid_component_desc(), "aumu-dls -appl");
  EXPECT_EQ(node.qms_generic_name(), "DLSMusicDevice");

  QMSAudioNode restored;
  EXPECT_EQ(restored.qms_guid_component_desc(), "Unknown");
  restored.qms_set_audio_component(dls);
  restored.qms_set_audio_component(std::make_shared<QMSAudioComponent>());  // a node keeps its component
  EXPECT_EQ(restored.qms_audio_component(), dls);
}

TEST(QMSAudioNodeTest, OnlyTheIdentityTextIsStored) {
  auto fx = std::make_shared<QMSAudioComponent>(
      QMSAudioComponentDescription{fourCC("aufx"), fourCC("dely"), fourCC("mdaX")}, "Delay");
  QMSAudioNode node(fx);
  const base::Value stored = node.wl_toPlist();
  EXPECT_EQ(stored, base::Value(base::Dict{{"qms_guid_comp_desc", "aufx-dely-mdaX"}}));
  QMSAudioNode back;
  back.wl_fromPlist(stored);
  EXPECT_EQ(back.qms_guid_comp_desc(), "aufx-dely-mdaX");
  EXPECT_FALSE(back.qms_audio_component());
  // Equality works on the identity text, so a loaded node matches the original before any
  // component is attached.
  EXPECT_TRUE(back.isEqual(&node));
  // With no preset there is nothing to apply, which counts as success even without a unit.
  EXPECT_EQ(back.qms_set_preset(std::nullopt), 0);
  EXPECT_NE(back.qms_set_preset(base::Value(base::Dict{})), 0);  // no unit to take it
}

TEST(QMSAudioUnitParameterInfoTest, DescriptionNamesTheRange) {
  AudioUnitParameterInfo info;
  info.cfNameString = "Cutoff";
  info.minValue = 20;
  info.maxValue = 20000;
  info.defaultValue = 0.5f;
  auto p = QMSAudioUnitParameterInfo::QMSAudioUnitParameterInfo_(info, 7);
  EXPECT_EQ(p->qms_parameter_id(), 7u);
  // Whole values are printed without decimals, and 0.5 is exact in a float, so the text is
  // predictable.
  EXPECT_EQ(p->qms_description(), "Cutoff min:20 max:20000 def:0.5");
}

}  // namespace

namespace {
// Runs through flag combinations: each known flag adds its words after the name, in the fixed
// order V3, Async, Sandbox Safe, with commas only between them. The extra bit 1 in the last case
// adds no text.
TEST(QMSAudioNodeTest, TheExtendedNameListsTheCapabilitiesInOrderWithoutATrailingComma) {
  struct Case {
    std::uint32_t flags;
    const char* name;
  } cases[] = {
      {0, "Reverb"},
      {QMSAudioNode::kVersion3, "Reverb V3"},
      {QMSAudioNode::kSandboxSafe, "Reverb Sandbox Safe"},
      {QMSAudioNode::kVersion3 | QMSAudioNode::kAsyncInstantiation | QMSAudioNode::kSandboxSafe,
       "Reverb V3, Async, Sandbox Safe"},
      {QMSAudioNode::kAsyncInstantiation | 1u, "Reverb Async"},
  };
  for (const auto& c : cases) {
    QMSAudioComponentDescription d{fourCC("aufx"), fourCC("revb"), fourCC("test"), c.flags, 0};
    QMSAudioNode node(std::make_shared<QMSAudioComponent>(d, "Reverb"));
    EXPECT_EQ(node.qms_extended_name(), c.name) << c.flags;
    EXPECT_EQ(node.qms_is_v3(), bool(c.flags & QMSAudioNode::kVersion3));
  }
  QMSAudioNode empty;
  EXPECT_EQ(empty.qms_extended_name(), "");
  // Without a component there are no flags to read, so each capability answers false.
  EXPECT_FALSE(empty.qms_is_sandbox_safe() || empty.qms_is_v3() || empty.qms_is_async_instantiation());
}
}  // namespace
