/*
 * Tests the path from scheduled commands to an instrument hook: commands wait in a bounded queue
 * that several threads may fill, and each render call sends on what is due in its buffer. The hook
 * stands in for the instrument and records the note and the frame offset it was given. Its return
 * value decides whether the buffer goes on, and the counters tell what was refused or dropped.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/midikit/MidiSynthesizer.h"
#include "platform/midikit/MidiSynthesizerQueue.h"

namespace {

TEST(MidiSynthesizerQueueTest, RefusesWhenFullAndKeepsEveryProducersEvents) {
  // Four producers with 256 events each fill the 1024 places exactly, so each push in the threads
  // must succeed and the next one must fail.
  MidiSynthesizerQueue queue(1024);
  constexpr int kThreads = 4, kEach = 256;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(queue.push({static_cast<std::uint64_t>(t * 1000 + i), 0x90, 0, 0}));
    });
  for (auto& p : producers) p.join();
  EXPECT_FALSE(queue.push({0, 0x90, 0, 0}));
  std::set<std::uint64_t> seen;
  std::vector<std::uint64_t> last(kThreads, 0);
  MidiSynthesizerEvent e;
  while (queue.pop(e)) {
    const auto t = e.timeStamp / 1000;
    EXPECT_GE(e.timeStamp, last[t]);  // each producer's events stay in its order
    last[t] = e.timeStamp;
    seen.insert(e.timeStamp);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  // Popping has to free the places again, or the queue would refuse events for good after filling
  // up once.
  EXPECT_TRUE(queue.push({0, 0x90, 0, 0}));
}

struct Played {
  std::uint8_t note;
  std::uint32_t offset;
  bool operator==(const Played&) const = default;
};

TEST(MidiSynthesizerTest, DeliversDueCommandsInTimeOrderWithTheirSampleOffsets) {
  MidiSynthesizer synth;
  std::vector<Played> played;
  synth.setSendHook([&](std::uint8_t, std::uint8_t note, std::uint8_t, std::uint32_t offset) {
    played.push_back({note, offset});
    return true;
  });
  const std::uint64_t start = 1'000'000'000;  // 1000 frames at 1 kHz: one second
  // The commands are given out of time order on purpose. The buffer covers one second, so 250 ms
  // becomes frame 250, the overdue stamp 5 is played at frame 0, and 1.5 s waits for the second
  // buffer, where it lands on frame 500. The system exclusive command doesn't reach the hook and
  // isn't counted.
  synth.scheduleCommands({std::make_shared<MidiNoteOnCommand>(3, 1, 0, start + 1'500'000'000),  // next buffer
                          std::make_shared<MidiNoteOnCommand>(2, 1, 0, start + 250'000'000),
                          std::make_shared<MidiNoteOnCommand>(1, 1, 0, 5),  // already past
                          std::make_shared<MidiSystemExclusiveCommand>(std::vector<std::uint8_t>{0xF0, 0xF7})});
  EXPECT_EQ(synth.render(start, 1000, 1000), 2u);
  EXPECT_EQ(played, (std::vector<Played>{{1, 0}, {2, 250}}));
  EXPECT_EQ(synth.render(start + 1'000'000'000, 1000, 1000), 1u);
  EXPECT_EQ(played.back(), (Played{3, 500}));
}

TEST(MidiSynthesizerTest, AHookFailureStopsTheBufferAndTheRestWaits) {
  MidiSynthesizer synth;
  std::vector<std::uint8_t> played;
  // The instrument always refuses note 1; it must not hold back what follows.
  synth.setSendHook([&](std::uint8_t, std::uint8_t note, std::uint8_t, std::uint32_t) {
    if (note == 1) return false;
    played.push_back(note);
    return true;
  });
  synth.scheduleCommands({std::make_shared<MidiNoteOnCommand>(1, 1, 0, 1), std::make_shared<MidiNoteOnCommand>(2, 1, 0, 2),
                          std::make_shared<MidiNoteOnCommand>(3, 1, 0, 3)});
  EXPECT_EQ(synth.render(10, 64, 48000), 0u);
  EXPECT_EQ(synth.hookFailureCount(), 1u);
  EXPECT_TRUE(played.empty());
  // The refused note was used up by the first call, so rendering the same moment again starts with
  // note 2. Retrying it would block the queue forever, as the hook refuses it each time.
  EXPECT_EQ(synth.render(10, 64, 48000), 2u);
  EXPECT_EQ(played, (std::vector<std::uint8_t>{2, 3}));
  EXPECT_EQ(synth.hookFailureCount(), 1u);
}

TEST(MidiSynthesizerTest, CommandsBeyondTheQueueAreDroppedAndCounted) {
  MidiSynthesizer synth;
  MidiCommandList many;
  for (std::size_t i = 0; i < MidiSynthesizer::kCapacity + 10; ++i)
    many.push_back(std::make_shared<MidiNoteOnCommand>(60, 1, 0, 1));
  synth.scheduleCommands(many);
  EXPECT_EQ(synth.droppedCount(), 10u);
  // The commands that did fit are still delivered, all in one buffer, since their stamps are
  // overdue.
  EXPECT_EQ(synth.render(10, 64, 48000), MidiSynthesizer::kCapacity);
}

}  // namespace
