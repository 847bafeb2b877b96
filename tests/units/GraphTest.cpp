/*
 * Drives whole audio graphs from synthetic sources or the General MIDI instrument, one period at a
 * time through a test output, and checks the samples, meters, status codes and log reports that
 * come out. Most tests build a chain that wires, initialises and starts the graph in its
 * constructor, then render by calling the output with host times that step by one period. Other
 * tests edit the graph while a second thread renders, so a change must be staged on the nodes and
 * then published with one update. The allocation, free and lock counters of the trap are shared
 * state: a test reads them before rendering and compares afterwards. Tests that need a sound font
 * are skipped when none is installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Diagnostics.h"
#include "platform/base/MainQueue.h"
#include "platform/units/BuiltInComponents.h"
#include "platform/units/FluidSynthLog.h"
#include "platform/units/GeneralMidiUnit.h"
#include "platform/units/Graph.h"
#include "platform/units/MixerUnit.h"
#include "tests/units/RenderThreadTrap.h"
#include "tests/units/TestOutputUnit.h"

namespace {

using namespace units;
using testsupport::RenderThreadTrap;
using testsupport::TestOutputUnit;

constexpr double kRate = 48000;
constexpr std::uint32_t kFrames = 128;
// The length of one period in whole nanoseconds: 128 / 48000 s is 2,666,666.67 ns, rounded down.
// Host times in the tests are multiples of it, so period p is found again by integer division.
constexpr std::uint64_t kPeriodNs = 2'666'666;

// A steady tone (a constant level), so any gap in the output shows.
class Tone : public AudioUnit {
 public:
  explicit Tone(float level) : AudioUnit({kTypeMusicDevice, fourCC("tone"), fourCC("test")}, "Tone"), level_(level) {
    // No input buses: this is a source, and whatever is heard downstream started here.
    inputBuses_ = 0;
  }
  ~Tone() override { level_ = -1000; }  // a render after destruction would show

 protected:
  std::int32_t render(const RenderContext& c, const FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i) c.output.channels[ch][i] = level_;
    return status::kNoErr;
  }

 private:
  float level_;
};

// Scales its first input by a fixed factor and writes zeros when nothing is connected. The input
// is indexed with the output's channel number, so a connected input needs at least as many
// channels as the output.
class Gain : public AudioUnit {
 public:
  explicit Gain(float gain) : AudioUnit({kTypeEffect, fourCC("gain"), fourCC("test")}, "Gain"), gain_(gain) {}
  // As in the tone, a render after destruction would give a huge negative level, which the lowest
  // level kept by the render thread would reveal.
  ~Gain() override { gain_ = -1000; }

 protected:
  std::int32_t render(const RenderContext& c, const FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i)
        c.output.channels[ch][i] = c.inputs[0].channelCount ? gain_ * c.inputs[0].channels[ch][i] : 0;
    return status::kNoErr;
  }

 private:
  float gain_;
};

// An effect whose initialise always fails, as a plug-in that cannot start.
class Refuses : public Gain {
 public:
  // A gain of zero makes a mistake audible: if the unit were rendered although it failed to start,
  // the chain would fall silent instead of keeping its level.
  Refuses() : Gain(0.0f) {}

 protected:
  std::int32_t doInitialize() override { return status::kFailedInitialization; }
};

// Root mean square, summed in double so that thousands of small squares keep their precision. A
// constant 0.5 gives 0.5. n must not be zero, as the sum is divided by it.
double rms(const float* samples, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / n);
}

// instrument -> main mixer -> [effects] -> output mixer -> output
struct Chain {
  Graph graph;
  std::shared_ptr<TestOutputUnit> output = std::make_shared<TestOutputUnit>();
  std::shared_ptr<MixerUnit> mixer = std::make_shared<MixerUnit>();
  std::shared_ptr<MixerUnit> outputMixer = std::make_shared<MixerUnit>();
  // The initialiser belongs to the last name alone; the other three ids hold nothing useful until
  // the constructor assigns them.
  Graph::NodeId outputNode, mixerNode, outputMixerNode, instrumentNode = 0;
  std::vector<Graph::NodeId> effects;

  // Uses EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function and
  // cannot be used in a constructor. A failed connection is therefore recorded and the building
  // goes on.
  explicit Chain(std::shared_ptr<AudioUnit> instrument, std::vector<std::shared_ptr<AudioUnit>> fx = {}) {
    // Formats and slice limits are set before the graph is initialised. 4096 frames leaves ample
    // room over the 128 the tests render.
    for (AudioUnit* u : std::initializer_list<AudioUnit*>{output.get(), mixer.get(), outputMixer.get(), instrument.get()}) {
      u->setStreamFormat(Scope::Output, 0, {kRate, 2});
      u->setMaximumFramesPerSlice(4096);
    }
    // Two input buses though the chain feeds just bus 0, so the main mixer also runs with an idle
    // bus beside the instrument.
    mixer->setElementCount(Scope::Input, 2);
    outputNode = graph.addNode(output);
    mixerNode = graph.addNode(mixer);
    outputMixerNode = graph.addNode(outputMixer);
    instrumentNode = graph.addNode(instrument);
    EXPECT_EQ(graph.connect(instrumentNode, 0, mixerNode, 0), 0);
    // Walks along the chain: each effect is fed by the node before it. With effects {a, b} the
    // links are mixer to a, a to b, b to output mixer; with none, the main mixer feeds the output
    // mixer directly.
    Graph::NodeId previous = mixerNode;
    for (auto& e : fx) {
      e->setMaximumFramesPerSlice(4096);
      effects.push_back(graph.addNode(e));
      EXPECT_EQ(graph.connect(previous, 0, effects.back(), 0), 0);
      previous = effects.back();
    }
    EXPECT_EQ(graph.connect(previous, 0, outputMixerNode, 0), 0);
    EXPECT_EQ(graph.connect(outputMixerNode, 0, outputNode, 0), 0);
    // Must come before start, which answers kUninitialized on a graph that was not initialised. It
    // is expected to succeed even when one of the effects refuses to start.
    EXPECT_EQ(graph.initialize(), 0);
    EXPECT_EQ(graph.start(), 0);
  }
};

TEST(GraphTest, NoteThroughTheGeneralMidiInstrumentSoundsFromItsFrameAndNotBefore) {
  if (GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  auto gm = std::make_shared<GeneralMidiUnit>();
  Chain chain(gm, {std::make_shared<Gain>(1.0f)});
  // The start of period 0. Period p begins at t0 + p * kPeriodNs, so the note half way through
  // period 6 falls at frame 6 * 128 + 64 = 832 of the recording.
  const std::uint64_t t0 = 10'000'000'000;
  // Stamped in the middle of period 6: it sounds in period 6, from about
  // frame 64 (FluidSynth rounds up to its 64-frame blocks).
  ASSERT_TRUE(gm->sendMidiEvent({t0 + 6 * kPeriodNs + kPeriodNs / 2, 0x90, 60, 110}));
  // Sized before the trap is set, since a buffer growing inside the loop would itself count as an
  // allocation on the marked thread.
  std::vector<float> all(40 * kFrames);
  // The counters run on from test to test, so what matters is that they have not moved after the
  // render, not their value.
  const std::size_t allocations = RenderThreadTrap::allocations(), locks = RenderThreadTrap::locks();
  {
    RenderThreadTrap trap;
    for (std::uint32_t p = 0; p < 40; ++p) {
      ASSERT_TRUE(chain.output->renderPeriod(t0 + p * kPeriodNs, kFrames, kRate));
      std::copy_n(chain.output->left.begin(), kFrames, all.begin() + p * kFrames);
    }
  }
  // FluidSynth 2.3 frees one block it made elsewhere in each write; nothing
  // on this path allocates or locks.
  EXPECT_EQ(RenderThreadTrap::allocations(), allocations);
  EXPECT_EQ(RenderThreadTrap::locks(), locks);
  std::size_t first = 0;
  while (first < all.size() && std::fabs(all[first]) < 1e-6f) ++first;
  // The bounds are frames 828 and 896: four frames of slack before the stamped frame 832, and the
  // start of period 7 at the latest. If nothing sounds at all, first stops at 5120 and the upper
  // bound fails.
  EXPECT_GE(first, 6 * kFrames + 60);
  EXPECT_LE(first, 6 * kFrames + 128);
  // Periods 8 to 37, which leaves out the silence before the note and the start of its attack.
  EXPECT_GT(rms(all.data() + 8 * kFrames, 30 * kFrames), 0.003);  // above -50 dBFS
}

// Linux lists one directory per thread of the process under /proc/self/task, so counting the
// entries counts the threads alive at that moment.
std::size_t threadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A live host renders its one synthesizer on the render thread: loading the
// font and playing a chord start no workers (the log's one relay thread is
// the program's, made with the first instrument).
TEST(GraphTest, TheGeneralMidiInstrumentStartsNoThreadsOfItsOwn) {
  if (GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  // Installed before the baseline is taken, so a thread the log brings with it is already in the
  // count and is not blamed on the instrument.
  FluidSynthLog::install();
  const std::size_t before = threadsOfThisProcess();
  auto gm = std::make_shared<GeneralMidiUnit>();
  Chain chain(gm);
  // Note-ons for C, E and G on the first channel, stamped 0, just before the first rendered
  // period, which starts at 1.
  for (std::uint8_t key : {60, 64, 67}) ASSERT_TRUE(gm->sendMidiEvent({0, 0x90, key, 100}));
  for (int p = 0; p < 20; ++p) ASSERT_TRUE(chain.output->renderPeriod(1 + p * kPeriodNs, kFrames, kRate));
  // The buffer holds the last of the 20 periods, so this shows the chord still sounding. Without
  // it, an instrument that did nothing would pass the thread count.
  EXPECT_GT(rms(chain.output->left.data(), kFrames), 0.001);
  EXPECT_EQ(threadsOfThisProcess(), before);
}

// FluidSynth's log admits a few messages a second, for the whole process: a
// test starts in a second of its own (a repeated run follows a flood).
void waitForTheLogsNextSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

// A bank the sound font lacks, then a program change: FluidSynth warns from
// inside its render. The warning reaches the program's diagnostics from the
// main queue; the render itself neither writes, locks nor allocates.
TEST(GraphTest, FluidSynthWarningsFromTheRenderAreReportedFromTheMainQueue) {
  if (GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  auto gm = std::make_shared<GeneralMidiUnit>();
  Chain chain(gm);
  waitForTheLogsNextSecond();
  std::vector<std::pair<int, std::string>> reports;
  // The sink keeps a reference to the local vector, so it has to be taken away before the vector
  // goes.
  base::setDiagnosticSink([&](int level, const std::string& text) { reports.emplace_back(level, text); });
  const std::size_t allocations = RenderThreadTrap::allocations(), locks = RenderThreadTrap::locks();
  // Capturing starts before the render thread, so a warning printed straight from the render would
  // be caught and fail the test.
  testing::internal::CaptureStderr();
  std::thread([&] {
    // FluidSynth's first write on a thread sets up OpenMP's state for it (once).
    chain.output->renderPeriod(1, kFrames, kRate);
    // Both events are sent before the trap exists, so the cost of sending them is not counted. The
    // periods rendered inside the trap pick them up and provoke the warning.
    gm->sendMidiEvent({0, 0xB0, 0, 99});  // bank 99
    gm->sendMidiEvent({0, 0xC0, 12, 0});
    RenderThreadTrap trap;
    // Counts from 1 because the warm-up above already rendered period 0; host time goes on without
    // a jump.
    for (int p = 1; p < 5; ++p) chain.output->renderPeriod(1 + p * kPeriodNs, kFrames, kRate);
  }).join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(RenderThreadTrap::allocations(), allocations);
  EXPECT_EQ(RenderThreadTrap::locks(), locks);
  // Runs the main queue on this thread until the report arrives, or for five seconds at most. The
  // condition looks for the text because other diagnostics may reach the same sink.
  base::MainQueue::shared().runUntil(
      [&] {
        return std::any_of(reports.begin(), reports.end(), [](const auto& r) {
          return r.second.find("FluidSynth") != std::string::npos && r.second.find("bank=99") != std::string::npos;
        });
      },
      std::chrono::seconds(5));
  // Removed before the ASSERT lines: a failing one returns at once and would leave the sink
  // pointing at a vector that no longer exists.
  base::setDiagnosticSink(nullptr);
  ASSERT_FALSE(reports.empty());
  const auto warning = std::find_if(reports.begin(), reports.end(),
                                    [](const auto& r) { return r.second.find("bank=99") != std::string::npos; });
  ASSERT_NE(warning, reports.end());
  EXPECT_EQ(warning->first, 3);  // a warning: something refused, not an error
  // rfind with position 0 can match just at the start of the text, so this checks the prefix.
  EXPECT_EQ(warning->second.rfind("FluidSynth: ", 0), 0u) << warning->second;
}

// A warning for every event of a burst: the log takes a bounded share of the
// main queue and says how much it left out.
TEST(GraphTest, AFloodOfFluidSynthWarningsIsReportedAtABoundedRateWithWhatWasLeftOut) {
  if (GeneralMidiUnit::soundFontPath().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  auto gm = std::make_shared<GeneralMidiUnit>();
  Chain chain(gm);
  waitForTheLogsNextSecond();
  std::vector<std::string> reports;
  base::setDiagnosticSink([&](int, const std::string& text) {
    if (text.find("FluidSynth") != std::string::npos) reports.push_back(text);
  });
  // 1,000 program changes to a bank the font lacks, 250 a period: one warning each.
  std::uint64_t t = 1;
  // Four periods of 250 pairs make the 1,000 warnings. The counts below rely on the whole burst
  // falling within one second of the log's allowance.
  for (int p = 0; p < 4; ++p, t += kPeriodNs) {
    for (int i = 0; i < 250; ++i) {
      gm->sendMidiEvent({0, 0xB0, 0, 99});
      // The remainder keeps the program number within MIDI's seven data bits: i = 127 gives 127
      // and i = 128 starts again at 0.
      gm->sendMidiEvent({0, 0xC0, static_cast<std::uint8_t>(i % 128), 0});
    }
    chain.output->renderPeriod(t, kFrames, kRate);
  }
  // A condition that stays false runs the queue for the full 200 ms. Stopping at the first report
  // would miss any surplus ones, and the test is about the upper limit too.
  base::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(200));
  const std::vector<std::string> flood = reports;
  // A second later the rate allows a warning again.
  waitForTheLogsNextSecond();
  // No bank select this time: bank 99 from the burst is still in force, so this program is lacking
  // as well and gives exactly one new warning.
  gm->sendMidiEvent({0, 0xC0, 7, 0});
  chain.output->renderPeriod(t, kFrames, kRate);
  base::MainQueue::shared().runUntil([&] { return reports.size() > flood.size(); }, std::chrono::seconds(5));
  // A little longer after the expected report, so that an unwanted second one would be counted.
  base::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(100));
  base::setDiagnosticSink(nullptr);
  // The summary must account for every warning not passed on. If the limit were 10 a second, it
  // would have to name 990.
  const std::string leftOut = "FluidSynth: " + std::to_string(1000 - FluidSynthLog::kMessagesPerSecond) +
                              " more messages were left out";
  const auto summaries = std::count_if(flood.begin(), flood.end(), [&](const std::string& r) { return r.rfind(leftOut, 0) == 0; });
  EXPECT_EQ(summaries, 1);
  // The admitted messages plus the one summary, and nothing else.
  EXPECT_EQ(flood.size(), FluidSynthLog::kMessagesPerSecond + 1);
  ASSERT_EQ(reports.size(), flood.size() + 1);
  EXPECT_NE(reports.back().find("prog=7"), std::string::npos) << reports.back();
}

TEST(GraphTest, GraphRefusesCyclesTakenBusesAndUnknownNodes) {
  Graph graph;
  auto a = graph.addNode(std::make_shared<Gain>(1));
  auto b = graph.addNode(std::make_shared<Gain>(1));
  auto m = std::make_shared<MixerUnit>();
  // Set before connecting, since a bus must exist to be connected: with two buses, 0 and 1 are
  // valid and 2 is refused further down.
  m->setElementCount(Scope::Input, 2);
  auto mixer = graph.addNode(m);
  EXPECT_EQ(graph.connect(a, 0, b, 0), 0);
  EXPECT_EQ(graph.connect(b, 0, a, 0), status::kInvalidGraph);
  // The refused link above left a's input free, so this one fails for the loop from a to itself
  // and not for a taken bus.
  EXPECT_EQ(graph.connect(a, 0, a, 0), status::kInvalidGraph);
  EXPECT_EQ(graph.connect(a, 0, b, 0), status::kInvalidGraph);  // bus taken
  EXPECT_EQ(graph.connect(b, 0, mixer, 2), status::kInvalidElement);
  EXPECT_EQ(graph.connect(b, 0, mixer, 1), 0);
  EXPECT_EQ(graph.connect(99, 0, b, 0), status::kInvalidGraph);
  EXPECT_EQ(graph.sourceOf(mixer, 1), b);
  EXPECT_EQ(graph.disconnect(mixer, 1), 0);
  // 0 means that nothing feeds the bus, so it can't be read as a node's id.
  EXPECT_EQ(graph.sourceOf(mixer, 1), 0);
  // Start is tried on both sides of initialize, as each state has its own error: first not
  // initialised, then no output to drive it.
  EXPECT_EQ(graph.start(), status::kUninitialized);
  ASSERT_EQ(graph.initialize(), 0);
  EXPECT_EQ(graph.start(), status::kNoConnection);  // no output node
}

TEST(GraphTest, VolumesMutesAndMetersOfTheMixers) {
  Chain chain(std::make_shared<Tone>(0.5f));
  chain.outputMixer->setMeteringMode(true);
  // The expected level is 0.5 * input * output, so volumes 0.5 and 1 give 0.25. The last case
  // repeats the second after a mute, to show that the sound comes back.
  struct Case { float input; float output; float expected; };
  for (const Case& c : {Case{1, 1, 0.5f}, Case{0.5f, 1, 0.25f}, Case{0.5f, 0, 0}, Case{0.5f, 1, 0.25f}}) {
    chain.outputMixer->setParameter(MixerUnit::kVolume, Scope::Input, 0, c.input);
    chain.outputMixer->setParameter(MixerUnit::kVolume, Scope::Output, 0, c.output);
    // The first period ramps to the new levels; the second holds them.
    chain.output->renderPeriod(1, kFrames, kRate);
    chain.output->renderPeriod(1 + kPeriodNs, kFrames, kRate);
    EXPECT_NEAR(chain.output->right[kFrames / 2], c.expected, 1e-5) << c.input << " " << c.output;
    float postIn = 0, out = 0, preIn = 0;
    // Meter ids are laid out by channel: the base id is the left channel and + 1 the right, the
    // same channel whose sample is checked above.
    chain.outputMixer->parameter(MixerUnit::kPreAveragePower + 1, Scope::Input, 0, &preIn);
    chain.outputMixer->parameter(MixerUnit::kPostAveragePower + 1, Scope::Input, 0, &postIn);
    chain.outputMixer->parameter(MixerUnit::kPostAveragePower + 1, Scope::Output, 0, &out);
    // Taken before the volume, so it stays at 20 * log10(0.5) = -6.02 dB in every case. The level
    // after an input volume of 0.5 is -12.04 dB, and a muted output reads the silence floor,
    // because log10(0) has no finite value.
    EXPECT_NEAR(preIn, 20 * std::log10(0.5), 0.01);
    EXPECT_NEAR(postIn, 20 * std::log10(0.5 * c.input), 0.01);
    EXPECT_NEAR(out, c.expected > 0 ? 20 * std::log10(c.expected) : MixerUnit::kSilenceDb, 0.01);
  }
  // This mixer has a single input bus, so element 1 is refused for the bus, while the negative
  // volume below is refused for its value.
  EXPECT_EQ(chain.outputMixer->setParameter(MixerUnit::kVolume, Scope::Input, 1, 1), status::kInvalidElement);
  EXPECT_EQ(chain.outputMixer->setParameter(MixerUnit::kVolume, Scope::Input, 0, -1), status::kInvalidPropertyValue);
}

// A varied signal, different on each channel and each period.
class Wave : public AudioUnit {
 public:
  explicit Wave(float level) : AudioUnit({kTypeMusicDevice, fourCC("wave"), fourCC("test")}, "Wave"), level_(level) {
    inputBuses_ = 0;
  }
  // A pure function of its arguments, so a test can compute what the unit put out without
  // recording it. The integer division turns host time into a period number: frame 5 of period 2
  // gives n = 2 * 128 + 5 = 261, and the wave runs on smoothly from period to period.
  static float sample(float level, std::uint64_t hostTime, std::uint32_t channel, std::uint32_t frame) {
    const double n = double(hostTime / kPeriodNs) * kFrames + frame;
    return level * static_cast<float>(std::sin(0.05 * n + channel) * (1.0 + 0.3 * std::cos(0.007 * n)));
  }

 protected:
  std::int32_t render(const RenderContext& c, const FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i) c.output.channels[ch][i] = sample(level_, c.hostTime, ch, i);
    return status::kNoErr;
  }

 private:
  float level_;
};

// Turns a linear level into the decibels a meter should show: 0.5 gives -6.02. Tiny values and
// zero go straight to the floor, which avoids the logarithm of zero, and anything lower than the
// floor is raised to it.
float referenceDb(double linear) {
  return linear > 1e-6 ? std::max(float(20 * std::log10(linear)), MixerUnit::kSilenceDb) : MixerUnit::kSilenceDb;
}

// Every meter of a metered two-bus mixer against levels taken sample by sample
// from what the mixer was given and what it put out, through volume ramps,
// steady volumes, a mute and a bus with nothing connected.
TEST(GraphTest, MixerMetersReadTheLevelsOfWhatEachBusCarriesAndOfTheOutput) {
  // buses picks the wiring: 1 is a single bus, 2 is two fed buses, 3 is two buses with the second
  // left unconnected.
  struct Case { int buses; float volume0, volume1, output; };
  const Case cases[] = {{1, 1, 1, 1}, {1, 0.5f, 1, 1}, {1, 0.5f, 1, 0.25f}, {1, 0, 1, 1},   {2, 1, 1, 1},
                        {2, 0.3f, 0.9f, 1}, {2, 0.3f, 0.9f, 0.5f}, {2, 1, 0, 1}, {3, 0.7f, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.buses << " buses, " << c.volume0 << " " << c.volume1 << " " << c.output);
    const float levels[2] = {0.25f, 0.8f};
    // New units and a new graph for each case, so the volumes start at 1 again and no level
    // carries over from the case before.
    auto mixer = std::make_shared<MixerUnit>();
    auto quiet = std::make_shared<Wave>(levels[0]), loud = std::make_shared<Wave>(levels[1]);
    auto output = std::make_shared<TestOutputUnit>();
    for (AudioUnit* u : std::initializer_list<AudioUnit*>{output.get(), mixer.get(), quiet.get(), loud.get()}) {
      u->setStreamFormat(Scope::Output, 0, {kRate, 2});
      u->setMaximumFramesPerSlice(4096);
    }
    Graph graph;
    mixer->setElementCount(Scope::Input, c.buses == 1 ? 1 : 2);
    mixer->setMeteringMode(true);
    const auto out = graph.addNode(output), mix = graph.addNode(mixer);
    ASSERT_EQ(graph.connect(graph.addNode(quiet), 0, mix, 0), 0);
    // Three: the second bus is there but nothing feeds it.
    if (c.buses == 2) {
      ASSERT_EQ(graph.connect(graph.addNode(loud), 0, mix, 1), 0);
    }
    ASSERT_EQ(graph.connect(mix, 0, out, 0), 0);
    ASSERT_EQ(graph.initialize(), 0);
    ASSERT_EQ(graph.start(), 0);
    // The first period after a change ramps; the second holds.
    for (int period = 0; period < 3; ++period) {
      // Period 0 plays at volume 1, period 1 ramps to the new volumes set just before it, and
      // period 2 holds them.
      const bool ramp = period == 1;
      if (ramp) {
        mixer->setParameter(MixerUnit::kVolume, Scope::Input, 0, c.volume0);
        // Skipped for a one-bus mixer, which has no bus 1 to set.
        if (c.buses != 1) mixer->setParameter(MixerUnit::kVolume, Scope::Input, 1, c.volume1);
        mixer->setParameter(MixerUnit::kVolume, Scope::Output, 0, c.output);
      }
      // Offset by 1 as in the other tests; the division in the wave still yields exactly the
      // period number.
      const std::uint64_t hostTime = 1 + period * kPeriodNs;
      std::vector<float> given[2][2];
      for (std::uint32_t b = 0; b < 2; ++b)
        for (std::uint32_t ch = 0; ch < 2; ++ch)
          for (std::uint32_t i = 0; i < kFrames; ++i) given[b][ch].push_back(Wave::sample(levels[b], hostTime, ch, i));
      ASSERT_TRUE(output->renderPeriod(hostTime, kFrames, kRate));
      // The gains over the period: 1 until the change, then ramped to the new ones.
      const float steady[2] = {period == 0 ? 1 : c.volume0, period == 0 || c.buses == 1 ? 1 : c.volume1};
      // The gain at the first frame of the period: 1 while ramping, otherwise equal to the steady
      // one, which makes the ramp formula below give a constant.
      const float before[2] = {ramp ? 1 : steady[0], ramp ? 1 : steady[1]};
      const float outTo = period == 0 ? 1 : c.output, outFrom = ramp ? 1 : outTo;
      for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float>& mixed = ch == 0 ? output->left : output->right;
        double outSum = 0;
        float outPeak = 0;
        for (std::uint32_t i = 0; i < kFrames; ++i) outSum += double(mixed[i]) * mixed[i], outPeak = std::max(outPeak, std::fabs(mixed[i]));
        float value = 0;
        ASSERT_EQ(mixer->parameter(MixerUnit::kPostAveragePower + ch, Scope::Output, 0, &value), 0);
        // The output meter is checked against what really left the mixer, and the input meters
        // further down against the computed signal, so an error in one can't hide in the other.
        EXPECT_NEAR(value, referenceDb(std::sqrt(outSum / kFrames)), 0.01) << "output average, period " << period;
        ASSERT_EQ(mixer->parameter(MixerUnit::kPostPeakHoldLevel + ch, Scope::Output, 0, &value), 0);
        EXPECT_NEAR(value, referenceDb(outPeak), 0.01) << "output peak, period " << period;
        double expected = 0;
        for (int b = 0; b < (c.buses == 1 ? 1 : 2); ++b) {
          const bool fed = b == 0 || c.buses == 2;
          double preSum = 0, postSum = 0;
          float prePeak = 0, postPeak = 0;
          // With nothing connected the loop does not run, the sums stay 0 and the expected level
          // is the silence floor.
          for (std::uint32_t i = 0; fed && i < kFrames; ++i) {
            const float s = given[b][ch][i];
            // A straight ramp that reaches its target at the first frame of the next period. From
            // 1 to 0.5, frame 0 has 1, frame 64 has 0.75 and frame 127 about 0.504.
            const float g = before[b] + (steady[b] - before[b]) / kFrames * i;
            preSum += double(s) * s, prePeak = std::max(prePeak, std::fabs(s));
            postSum += double(s * g) * (s * g), postPeak = std::max(postPeak, std::fabs(s * g));
          }
          // Frame 64 is half way through the ramp, so its gain is the mean of the old and new
          // volumes.
          if (fed) expected += given[b][ch][kFrames / 2] * (before[b] + (steady[b] - before[b]) / 2);
          const std::pair<std::uint32_t, float> meters[] = {
              {MixerUnit::kPreAveragePower, referenceDb(std::sqrt(preSum / kFrames))},
              {MixerUnit::kPrePeakHoldLevel, referenceDb(prePeak)},
              {MixerUnit::kPostAveragePower, referenceDb(std::sqrt(postSum / kFrames))},
              {MixerUnit::kPostPeakHoldLevel, referenceDb(postPeak)}};
          for (const auto& [id, level] : meters) {
            ASSERT_EQ(mixer->parameter(id + ch, Scope::Input, b, &value), 0);
            EXPECT_NEAR(value, level, 0.01) << "bus " << b << " meter " << id << ", period " << period;
          }
        }
        // Input and output volumes ramp together and multiply. For volumes 0.5 and 0.25 the middle
        // of the ramp has 0.75 * 0.625 = 0.46875 of the given sample.
        EXPECT_NEAR(mixed[kFrames / 2], expected * (outFrom + (outTo - outFrom) / 2), 1e-5) << "period " << period;
      }
    }
    graph.stop();
  }
}

// A steady 0.5 with, while `broken` is set, one sample of `bad` in each period.
class Glitch : public AudioUnit {
 public:
  Glitch() : AudioUnit({kTypeMusicDevice, fourCC("glch"), fourCC("test")}, "Glitch") { inputBuses_ = 0; }
  std::atomic<bool> broken{false};
  // Not atomic, unlike the flag, so it is set before the chain is built and left alone while
  // rendering.
  float bad = std::numeric_limits<float>::quiet_NaN();

 protected:
  std::int32_t render(const RenderContext& c, const FrameMidiEvent*, std::uint32_t) override {
    for (std::uint32_t ch = 0; ch < c.output.channelCount; ++ch) {
      std::fill(c.output.channels[ch], c.output.channels[ch] + c.frames, 0.5f);
      // One bad sample in the middle of an otherwise good block, enough to spoil a sum over the
      // whole block.
      if (broken) c.output.channels[ch][c.frames / 2] = bad;
    }
    return status::kNoErr;
  }
};

TEST(GraphTest, AMeterShowsABlockThatIsNotFiniteAsAFaultForASecondInsteadOfSilence) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto glitch = std::make_shared<Glitch>();
    glitch->bad = bad;
    Chain chain(glitch);
    chain.outputMixer->setMeteringMode(true);
    std::uint64_t t = 1;
    // Advances the shared time t, so that successive calls render one unbroken timeline.
    auto periods = [&](int n) {
      for (int i = 0; i < n; ++i, t += kPeriodNs) chain.output->renderPeriod(t, kFrames, kRate);
    };
    auto levels = [&] {
      float average = 0, peak = 0, output = 0;
      chain.outputMixer->parameter(MixerUnit::kPostAveragePower, Scope::Input, 0, &average);
      chain.outputMixer->parameter(MixerUnit::kPostPeakHoldLevel, Scope::Input, 0, &peak);
      chain.outputMixer->parameter(MixerUnit::kPostAveragePower, Scope::Output, 0, &output);
      return std::array<float, 3>{average, peak, output};
    };
    periods(2);
    for (float level : levels()) EXPECT_NEAR(level, 20 * std::log10(0.5), 0.01) << bad;
    glitch->broken = true;
    periods(1);
    glitch->broken = false;
    // A good period follows the bad one, so the NaN read next must have been held and can't come
    // from the latest block.
    periods(1);
    for (float level : levels()) EXPECT_TRUE(std::isnan(level)) << bad << ": " << level;  // held
    // int(1.1 * 48000 / 128) is 412 periods, about 1.099 s of signal. They are rendered without
    // sleeping, so the hold has to run out in signal time and not by the clock on the wall.
    periods(int(1.1 * kRate / kFrames));
    for (float level : levels()) EXPECT_NEAR(level, 20 * std::log10(0.5), 0.01) << bad;
  }
}

// Renders on a thread of its own, marked for the trap, until stopped; keeps
// the longest run of silent periods.
struct RenderThread {
  // Held by reference, so the output must outlive this object. join() has to be called before the
  // object goes, since destroying a std::thread that is still joinable ends the program.
  TestOutputUnit& output;
  std::atomic<bool> stop{false};
  std::atomic<int> periods{0};
  // This and the lowest level are plain values written by the render thread; read them after
  // join().
  int longestSilence = 0;
  float lowest = 1e9f;
  std::thread thread;
  explicit RenderThread(TestOutputUnit& out) : output(out) {
    // Started in the constructor's body, when every member the thread uses has been initialised.
    thread = std::thread([this] {
      RenderThreadTrap trap;
      int silent = 0;
      std::uint64_t t = 1;
      while (!stop.load()) {
        output.renderPeriod(t, kFrames, kRate);
        t += kPeriodNs;
        // One sample stands for the whole period, which is enough because the tests that use this
        // thread play a constant level.
        const float level = output.left[kFrames - 1];
        lowest = std::min(lowest, level);
        silent = level == 0 ? silent + 1 : 0;
        longestSilence = std::max(longestSilence, silent);
        // Counted after the period's levels are recorded, so a counted period is one fully
        // examined.
        periods.fetch_add(1);
        std::this_thread::yield();
      }
    });
  }
  // Waits until n more periods have finished; the first of them may have begun before the call. It
  // gives up quietly after ten seconds, so a stuck render does not hang the test.
  void waitPeriods(int n) {
    const int until = periods.load() + n;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (periods.load() < until && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  void join() {
    stop = true;
    thread.join();
  }
};

TEST(GraphTest, TrapSeesAllocationsOnAMarkedThread) {
  if (!RenderThreadTrap::available()) GTEST_SKIP() << "sanitizer build: the trap is off";
  // Proves that the trap counts at all; otherwise the tests expecting unchanged counters could
  // pass with a trap that sees nothing.
  const std::size_t before = RenderThreadTrap::allocations();
  std::thread([] {
    RenderThreadTrap trap;
    // Called directly: a new-expression's allocation may be elided.
    void* p = ::operator new(16);
    ::operator delete(p);
  }).join();
  EXPECT_EQ(RenderThreadTrap::allocations(), before + 1);
  EXPECT_GE(RenderThreadTrap::frees(), 1u);
}

TEST(GraphTest, InstrumentAndEffectSwapsWhileRenderingLeaveNoGapAndTouchNoFreedUnit) {
  Chain chain(std::make_shared<Tone>(0.5f), {std::make_shared<Gain>(1.0f)});
  const std::size_t allocationsBefore = RenderThreadTrap::allocations();
  const std::size_t freesBefore = RenderThreadTrap::frees();
  const std::size_t locksBefore = RenderThreadTrap::locks();
  RenderThread render(*chain.output);
  // Makes sure that rendering is under way before the first change, so the swaps really happen
  // under a live render.
  render.waitPeriods(5);
  Graph& g = chain.graph;
  for (int i = 0; i < 40; ++i) {
    // Instrument swap: the new unit joins, the old one leaves, one update.
    auto tone = std::make_shared<Tone>(0.5f);
    tone->setStreamFormat(Scope::Output, 0, {kRate, 2});
    tone->setMaximumFramesPerSlice(4096);
    const auto next = g.addNode(tone);
    // Frees the mixer's bus first, because connecting to a taken bus is refused. The render must
    // not show this half-made state, so all the steps come before the one update.
    ASSERT_EQ(g.disconnect(chain.mixerNode, 0), 0);
    ASSERT_EQ(g.removeNode(chain.instrumentNode), 0);
    ASSERT_EQ(g.connect(next, 0, chain.mixerNode, 0), 0);
    ASSERT_EQ(g.update(), 0);
    // Remembered so that the next round removes this instrument and not the one already gone.
    chain.instrumentNode = next;
    // Effect chain rebuild: [gain] -> [gain, gain] -> [gain].
    auto a = std::make_shared<Gain>(1.0f), b = std::make_shared<Gain>(1.0f);
    a->setMaximumFramesPerSlice(4096);
    b->setMaximumFramesPerSlice(4096);
    const auto na = g.addNode(a), nb = g.addNode(b);
    g.disconnect(chain.outputMixerNode, 0);
    g.removeNode(chain.effects[0]);
    ASSERT_EQ(g.connect(chain.mixerNode, 0, na, 0), 0);
    ASSERT_EQ(g.connect(na, 0, nb, 0), 0);
    ASSERT_EQ(g.connect(nb, 0, chain.outputMixerNode, 0), 0);
    ASSERT_EQ(g.update(), 0);
    // Gives the two-gain chain time to be rendered before it is cut back to one.
    render.waitPeriods(1);
    g.disconnect(chain.outputMixerNode, 0);
    g.removeNode(nb);
    ASSERT_EQ(g.connect(na, 0, chain.outputMixerNode, 0), 0);
    ASSERT_EQ(g.update(), 0);
    // The surviving gain becomes the one that the next round takes out.
    chain.effects = {na};
  }
  render.waitPeriods(5);
  render.join();
  // All tones are 0.5 and all gains 1, so no swap may change the level; a single silent period
  // means that a change was seen half done.
  EXPECT_EQ(render.longestSilence, 0);
  EXPECT_FLOAT_EQ(render.lowest, 0.5f);  // never a destroyed unit's level
  if (RenderThreadTrap::available()) {
    EXPECT_EQ(RenderThreadTrap::allocations(), allocationsBefore);
    EXPECT_EQ(RenderThreadTrap::frees(), freesBefore);  // old plans and units go elsewhere
    EXPECT_EQ(RenderThreadTrap::locks(), locksBefore);
  }
}

TEST(GraphTest, UpdateWithoutARenderingOutputFreesOldPlansAtOnce) {
  Chain chain(std::make_shared<Tone>(0.5f));
  // With the output stopped, no render can still be using the old plan, so nothing needs to delay
  // its release.
  chain.graph.stop();
  // A weak pointer watches the unit without keeping it alive. The test holds no other reference,
  // so the unit lives exactly as long as the graph keeps it.
  std::weak_ptr<AudioUnit> old = chain.graph.unit(chain.instrumentNode);
  chain.graph.disconnect(chain.mixerNode, 0);
  chain.graph.removeNode(chain.instrumentNode);
  ASSERT_EQ(chain.graph.update(), 0);
  EXPECT_TRUE(old.expired());
}

// A unit that cannot start, whether it is there at the first plan or joins
// later, is left out: the chain plays around it and later changes still work.
TEST(GraphTest, AUnitThatCannotStartIsLeftOutAndTheChainPlaysAroundIt) {
  Chain built(std::make_shared<Tone>(0.5f), {std::make_shared<Gain>(1.0f), std::make_shared<Refuses>()});
  built.output->renderPeriod(1, kFrames, kRate);
  // The gain of 1 before the refusing unit still plays. Were the refusing unit rendered, its gain
  // of 0 would give silence here.
  EXPECT_FLOAT_EQ(built.output->left[kFrames - 1], 0.5f);

  Chain chain(std::make_shared<Tone>(0.5f), {std::make_shared<Gain>(1.0f)});
  RenderThread render(*chain.output);
  render.waitPeriods(3);
  Graph& g = chain.graph;
  const auto refuses = g.addNode(std::make_shared<Refuses>());
  ASSERT_EQ(g.disconnect(chain.outputMixerNode, 0), 0);
  ASSERT_EQ(g.connect(chain.effects[0], 0, refuses, 0), 0);
  ASSERT_EQ(g.connect(refuses, 0, chain.outputMixerNode, 0), 0);
  // Succeeds although the new unit can't start: one refusing unit is not an error of the whole
  // graph.
  EXPECT_EQ(g.update(), 0);
  render.waitPeriods(3);
  // The next change (a second gain after it) still takes effect.
  auto half = std::make_shared<Gain>(0.5f);
  half->setMaximumFramesPerSlice(4096);
  const auto halfNode = g.addNode(half);
  ASSERT_EQ(g.disconnect(chain.outputMixerNode, 0), 0);
  // The refusing node stays in the wiring and can still be a source; the new gain receives what
  // reaches that node, the level of the gain before it.
  ASSERT_EQ(g.connect(refuses, 0, halfNode, 0), 0);
  ASSERT_EQ(g.connect(halfNode, 0, chain.outputMixerNode, 0), 0);
  EXPECT_EQ(g.update(), 0);
  render.waitPeriods(3);
  render.join();
  EXPECT_EQ(render.longestSilence, 0);
  // Read after join, so no render is writing the buffer. 0.5 * 1 * 0.5 = 0.25 shows that the
  // second gain took effect and the refusing unit was passed over.
  EXPECT_FLOAT_EQ(chain.output->left[kFrames - 1], 0.25f);
}

}  // namespace
