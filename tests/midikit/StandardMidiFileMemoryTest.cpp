// What the reader holds, counted by this binary's own operator new.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/midikit/StandardMidiFile.h"

// Allocations go through malloc, so free is their match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Switched on only around the read, so that building the file and the test framework's own
// allocations stay out of the figures.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> held{0}, peak{0};

void count(std::int64_t bytes) {
  if (!counting) return;
  const auto now = held += bytes;
  auto top = peak.load();
  // Raises the peak without a lock. When another thread got in between, the failed exchange
  // reloads top, and the loop ends once the stored peak is at least as high.
  while (now > top && !peak.compare_exchange_weak(top, now)) {
  }
}
}  // namespace

void* operator new(std::size_t size) {
  // malloc(0) may return null, but operator new has to return a usable pointer, so one byte is
  // asked for.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  // Counts the block's real size instead of the size asked for. The delete below can query the
  // same number from the pointer, so both sides cancel out without storing anything.
  count(static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (p) count(-static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// A track of note-ons that never end, under running status: three bytes a note.
std::vector<std::uint8_t> unclosedNotes(std::size_t fileBytes) {
  std::vector<std::uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  f.reserve(fileBytes);
  f.insert(f.end(), {0x00, 0x90, 60, 100});
  std::size_t i = 0;
  // Leaves room for the 4 bytes of the end-of-track event. The deltas alternate between 0 and 1
  // tick, so beats grow slowly and many notes share one.
  while (f.size() + 3 + 4 <= fileBytes) {
    f.insert(f.end(), {static_cast<std::uint8_t>(i % 2), static_cast<std::uint8_t>(i % 128), 100});
    ++i;
  }
  f.insert(f.end(), {0x00, 0xFF, 0x2F, 0x00});
  // The header takes 14 bytes and the track's tag and length 8 more, so the track's data starts at
  // 22. Its length is only known now and goes into bytes 18 to 21, highest byte first.
  const auto n = static_cast<std::uint32_t>(f.size() - 22);
  f[18] = n >> 24, f[19] = n >> 16, f[20] = n >> 8, f[21] = static_cast<std::uint8_t>(n);
  return f;
}

TEST(StandardMidiFileMemoryTest, SixteenMegabytesOfUnclosedNotesStayWithinASmallMultipleOfTheFile) {
  const auto file = unclosedNotes(16u << 20);
  std::string error;
  held = 0, peak = 0;
  counting = true;
  auto sequence = StandardMidiFile::read(file, &error);
  // Taken while the sequence is still alive: this is what it keeps, whereas the peak also includes
  // what the reader needed for a while.
  const std::int64_t after = held;
  counting = false;
  ASSERT_TRUE(sequence) << error;
  ASSERT_EQ(sequence->tracks().size(), 1u);
  const auto& notes = sequence->tracks()[0]->notes();
  // Takes away the 22 header bytes, the 4 of the first note with its status and the 4 of the end;
  // what remains is 3 bytes a note.
  EXPECT_EQ(notes.size(), 1 + (file.size() - 22 - 4 - 4) / 3);
  // Every note ends at the end of the track.
  const double end = notes.back().beat;
  EXPECT_DOUBLE_EQ(notes.front().note.duration, end);
  EXPECT_DOUBLE_EQ(notes.back().note.duration, 0);
  const double size = static_cast<double>(file.size());
  RecordProperty("peak_bytes_per_file_byte", std::to_string(peak / size));
  EXPECT_LT(peak.load(), 10 * size) << "peak " << peak / size << " times the file";
  // With 3 bytes a note in the file, 9 times its size leaves about 27 bytes for each note kept.
  EXPECT_LT(after, 9 * size) << "held " << after / size << " times the file";
  EXPECT_LE(sequence->bytesHeld(), static_cast<std::size_t>(after));
}

}  // namespace
