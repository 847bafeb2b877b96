/*
 * Turns the bytes of a Standard MIDI File into a MidiSequence and back. Reading goes chunk by
 * chunk and scans each track body first with a Counter, which finds any damage, then with a
 * Builder, which fills the lists; tempos gather in one list across tracks and enter the sequence
 * last. Writing runs the other way: a Collector checks the sequence and turns it into OutEvents,
 * and writeTrack sorts and encodes them. Long OutEvents point into the sequence, so it must not
 * change until they are written.
 */
#include "platform/midikit/StandardMidiFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// A cursor over bytes it does not own. A failed vlq may already have consumed bytes, unlike the
// other reads, so the scan gives up after a failure instead of trying again.
class Reader {
 public:
  Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}
  bool atEnd() const { return p_ >= end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool u8(std::uint8_t& v) {
    if (p_ >= end_) return false;
    v = *p_++;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (remaining() < 4) return false;
    v = (std::uint32_t{p_[0]} << 24) | (std::uint32_t{p_[1]} << 16) | (std::uint32_t{p_[2]} << 8) | p_[3];
    p_ += 4;
    return true;
  }
  // At most four bytes, as the format allows.
  bool vlq(std::uint32_t& v) {
    // Seven bits a byte, high group first, with the top bit set on all but the last: 0x81 0x48
    // gives (1 << 7) | 0x48 = 200.
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!u8(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    // The fourth byte still asked for another. Stopping here caps the value at 0x0FFFFFFF, so the
    // shifts cannot overflow v.
    return false;
  }
  bool bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (remaining() < n) return false;
    out = {p_, n};
    p_ += n;
    return true;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Walks one track chunk and tells `sink` what it holds, in file order:
// noteOn(tick, key, velocity), noteOff(tick, key, release), channel(tick,
// bytes), systemExclusive(tick, body), meta(tick, type, body), tempo(tick,
// bpm), and end(tick) once. Keys are channel * 128 + note.
template <class Sink>
bool scanTrack(std::span<const std::uint8_t> data, int index, Sink& sink, std::string* error) {
  Reader r(data.data(), data.data() + data.size());
  const std::string where = "track " + std::to_string(index) + ": ";
  std::uint64_t tick = 0;
  // 0 means no channel status has been seen yet. Meta and system-exclusive events leave it alone,
  // so a file that carries running status across them is still read.
  std::uint8_t status = 0;
  while (!r.atEnd()) {
    std::uint32_t delta;
    if (!r.vlq(delta)) return fail(error, where + "bad delta time");
    tick += delta;
    // Tested at each event: a delta has at most 28 bits, so the 64-bit sum is refused long before
    // it could wrap.
    if (tick > StandardMidiFile::kMaxTicks) return fail(error, where + "events too far from the start");
    std::uint8_t b;
    if (!r.u8(b)) return fail(error, where + "event cut short");
    if (b == 0xFF) {
      std::uint8_t type;
      std::uint32_t length;
      std::span<const std::uint8_t> body;
      if (!r.u8(type) || !r.vlq(length) || !r.bytes(length, body)) return fail(error, where + "meta event cut short");
      // What follows an end-of-track event in the chunk is ignored. A chunk without one ends where
      // its bytes do, and sink.end runs either way.
      if (type == 0x2F) break;
      if (type == 0x51) {
        // Microseconds per beat, high byte first: 07 A1 20 is 500000, or 120 bpm. A tempo of
        // another length, or of 0, which would divide by zero, is passed over without an error.
        if (length == 3) {
          const std::uint32_t micros = (std::uint32_t{body[0]} << 16) | (std::uint32_t{body[1]} << 8) | body[2];
          if (micros > 0) sink.tempo(tick, 60'000'000.0 / micros);
        }
        continue;
      }
      sink.meta(tick, type, body);
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      std::uint32_t length;
      std::span<const std::uint8_t> body;
      if (!r.vlq(length) || !r.bytes(length, body)) return fail(error, where + "system-exclusive event cut short");
      // F7 packets continue or escape a message; only whole F0 messages are kept.
      if (b == 0xF0) sink.systemExclusive(tick, body);
      continue;
    }
    std::uint8_t d1;
    if (b >= 0x80) {
      if (b > 0xEF) return fail(error, where + "unexpected status byte");
      status = b;
      if (!r.u8(d1)) return fail(error, where + "event cut short");
    } else {
      if (status == 0) return fail(error, where + "data byte without a status");
      d1 = b;
    }
    const std::uint8_t high = status & 0xF0;
    const bool twoBytes = high != 0xC0 && high != 0xD0;
    std::uint8_t d2 = 0;
    if (twoBytes && !r.u8(d2)) return fail(error, where + "event cut short");
    // One test covers both, as d2 stays 0 when there is no second byte. It also keeps the key
    // below 16 * 128, the size of the tables Builder indexes with it.
    if ((d1 | d2) & 0x80) return fail(error, where + "data byte out of range");
    const int key = ((status & 0x0F) << 7) | d1;
    if (high == 0x90 && d2 > 0) {
      sink.noteOn(tick, key, d2);
    } else if (high == 0x80 || high == 0x90) {
      // A note-on of velocity 0 arrives here too and counts as a note-off with release velocity 0.
      sink.noteOff(tick, key, high == 0x80 ? d2 : std::uint8_t{0});
    } else {
      const std::uint8_t message[3] = {status, d1, d2};
      sink.channel(tick, std::span<const std::uint8_t>(message, twoBytes ? 3 : 2));
    }
  }
  sink.end(tick);
  return true;
}

// The first pass: how much of each there is.
struct Counter {
  std::size_t notes = 0, events = 0, data = 0, tempos = 0;
  bool onlyMeta = true;
  void noteOn(std::uint64_t, int, std::uint8_t) { ++notes, onlyMeta = false; }
  void noteOff(std::uint64_t, int, std::uint8_t) { onlyMeta = false; }
  void channel(std::uint64_t, std::span<const std::uint8_t> bytes) {
    ++events, data += bytes.size(), onlyMeta = false;
  }
  void systemExclusive(std::uint64_t, std::span<const std::uint8_t> body) {
    // Two more than the body, for the F0 and F7 that Builder may add around it; a body that
    // already ends in F7 needs only one, so this is an upper bound.
    ++events, data += body.size() + 2, onlyMeta = false;
  }
  void meta(std::uint64_t, std::uint8_t, std::span<const std::uint8_t> body) { ++events, data += body.size(); }
  void tempo(std::uint64_t, double) { ++tempos; }
  void end(std::uint64_t) {}
};

// The second pass: fills lists of the counted sizes. A note is placed at its
// note-on, so notes come out in start order; until its note-off it keeps its
// start tick in its duration, and each key's open notes form a queue through
// `next`, first on first off.
struct Builder {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  double ppq;
  std::vector<MidiNoteEvent> notes;
  std::vector<MidiTrackEvent> events;
  std::vector<std::uint8_t> data;
  std::vector<std::pair<std::uint64_t, double>>* tempos;
  std::vector<std::uint32_t> next;
  // The oldest and newest open note of each key, as indices into notes; both are kNone while the
  // key has none open.
  std::array<std::uint32_t, 16 * 128> head, tail;

  Builder(double ppq, const Counter& counts, std::vector<std::pair<std::uint64_t, double>>* tempos)
      : ppq(ppq), tempos(tempos) {
    notes.reserve(counts.notes);
    next.reserve(counts.notes);
    events.reserve(counts.events);
    data.reserve(counts.data);
    head.fill(kNone);
    tail.fill(kNone);
  }
  void noteOn(std::uint64_t tick, int key, std::uint8_t velocity) {
    const auto index = static_cast<std::uint32_t>(notes.size());
    // The start tick held as duration is a whole number no greater than kMaxTicks (2^40), which a
    // double holds exactly, so noteOff gets it back unchanged.
    notes.push_back({static_cast<double>(tick) / ppq,
                     {static_cast<std::uint8_t>(key >> 7), static_cast<std::uint8_t>(key & 0x7F), velocity, 0,
                      static_cast<double>(tick)}});
    next.push_back(kNone);
    if (tail[key] != kNone) next[tail[key]] = index;
    else head[key] = index;
    tail[key] = index;
  }
  void noteOff(std::uint64_t tick, int key, std::uint8_t release) {
    const std::uint32_t index = head[key];
    if (index == kNone) return;  // an off without an on
    head[key] = next[index];
    // tail must be cleared with the last open note, or the next note-on would link itself behind a
    // closed one and head would never find it.
    if (head[key] == kNone) tail[key] = kNone;
    auto& n = notes[index].note;
    n.releaseVelocity = release;
    // Reads the start tick and overwrites it with the length in beats: on at 480 and off at 720
    // with a ppq of 480 gives 240 / 480 = 0.5.
    n.duration = static_cast<double>(tick - static_cast<std::uint64_t>(n.duration)) / ppq;
  }
  // Appends the bytes to the track's one pool and records where they lie. With frame set, the body
  // 01 02 is stored as F0 01 02 F7, length 4.
  void add(std::uint64_t tick, MidiTrackEvent::Kind kind, std::uint8_t type, std::span<const std::uint8_t> bytes,
           bool frame = false) {
    MidiTrackEvent e;
    e.beat = static_cast<double>(tick) / ppq;
    e.kind = kind;
    e.metaType = type;
    e.offset = static_cast<std::uint32_t>(data.size());
    if (frame) data.push_back(0xF0);
    data.insert(data.end(), bytes.begin(), bytes.end());
    if (frame && (bytes.empty() || bytes.back() != 0xF7)) data.push_back(0xF7);
    e.length = static_cast<std::uint32_t>(data.size() - e.offset);
    events.push_back(e);
  }
  void channel(std::uint64_t tick, std::span<const std::uint8_t> bytes) {
    add(tick, MidiTrackEvent::Kind::Channel, 0, bytes);
  }
  void systemExclusive(std::uint64_t tick, std::span<const std::uint8_t> body) {
    add(tick, MidiTrackEvent::Kind::SystemExclusive, 0, body, true);
  }
  void meta(std::uint64_t tick, std::uint8_t type, std::span<const std::uint8_t> body) {
    add(tick, MidiTrackEvent::Kind::Meta, type, body);
  }
  // Kept in ticks in the list shared by all tracks, since a later track may hold an earlier tempo
  // and read sorts them once at the end.
  void tempo(std::uint64_t tick, double bpm) { tempos->push_back({tick, bpm}); }
  // A note still sounding at the end of its track ends there.
  void end(std::uint64_t tick) {
    for (int key = 0; key < 16 * 128; ++key)
      while (head[key] != kNone) noteOff(tick, key, 0);
    // The links are of no use once every note is closed; the swap frees their memory, where clear
    // would keep it.
    std::vector<std::uint32_t>().swap(next);
  }
};

// ---- Writing ----

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Groups are cut from the low end and written in reverse: 200 gives 0x48, then 0x81, and goes out
// as 81 48. A file allows four bytes, so callers keep v within 0x0FFFFFFF.
void putVlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7F;
  while (v >>= 7) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n) out.push_back(buf[--n]);
}

// One event to write. Its bytes stay in the sequence; nothing is copied.
struct OutEvent {
  std::uint64_t tick;
  std::uint64_t order;
  std::uint8_t rank;  // note-offs before anything else at the same tick, but after their own note-on
  std::uint8_t kind;  // 0 channel, 1 sysex, 2 meta
  std::uint8_t metaType;
  std::uint8_t shortLength;
  std::array<std::uint8_t, 3> shortBytes;
  const std::uint8_t* longBytes;
  std::uint32_t longLength;
  std::span<const std::uint8_t> bytes() const {
    // An empty meta event may have a null data pointer; it then takes the inline branch, whose
    // length is 0, and is still empty.
    return longBytes ? std::span<const std::uint8_t>(longBytes, longLength)
                     : std::span<const std::uint8_t>(shortBytes.data(), shortLength);
  }
};

class Collector {
 public:
  Collector(double ppq, std::string* error) : ppq_(ppq), error_(error) {}

  bool tempos(const MidiTempoMap& map, std::vector<OutEvent>& out) {
    for (const auto& t : map.events()) {
      std::uint64_t tick = 0;
      if (!toTick(t.beat, 0, tick)) return false;
      // 120 bpm gives 500000 microseconds. Clamping to 24 bits before the cast means a bpm near 0
      // cannot push the value out of the integer's range.
      const auto m = static_cast<std::uint32_t>(std::clamp(std::round(60'000'000.0 / t.bpm), 1.0, 16777215.0));
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(m >> 8),
                                     static_cast<std::uint8_t>(m)};
      push(out, tick, 1, 2, 0x51, bytes);
    }
    return true;
  }

  bool track(const MidiTrack& track, std::vector<OutEvent>& out) {
    const std::size_t needed = out.size() + 2 * track.notes().size() + track.events().size();
    if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
    const double offset = track.offset();
    for (const auto& e : track.events()) {
      std::uint64_t tick = 0;
      if (!toTick(e.beat, offset, tick)) return false;
      const auto bytes = track.bytes(e);
      switch (e.kind) {
        case MidiTrackEvent::Kind::Channel: {
          const std::uint8_t status = bytes.empty() ? 0 : bytes[0];
          const std::size_t length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
          if (status < 0x80 || status > 0xEF) return refuse(e.beat + offset, "a channel message without a channel status");
          if (bytes.size() != length) return refuse(e.beat + offset, "a channel message with the wrong number of data bytes");
          if (!dataBytes(bytes.subspan(1))) return refuse(e.beat + offset, "a data byte of 0x80 or above");
          push(out, tick, 1, 0, 0, bytes);
          break;
        }
        case MidiTrackEvent::Kind::SystemExclusive:
          if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7)
            return refuse(e.beat + offset, "a system-exclusive message that is not F0 .. F7");
          if (bytes.size() - 1 > StandardMidiFile::kMaxEventLength)
            return refuse(e.beat + offset, "a system-exclusive message too long for a file");
          push(out, tick, 1, 1, 0, bytes);
          break;
        case MidiTrackEvent::Kind::Meta:
          if (e.metaType == 0x2F) return refuse(e.beat + offset, "an end-of-track meta event (the writer ends tracks)");
          if (e.metaType == 0x51) return refuse(e.beat + offset, "a tempo meta event (tempos belong in the tempo map)");
          if (bytes.size() > StandardMidiFile::kMaxEventLength)
            return refuse(e.beat + offset, "a meta event too long for a file");
          push(out, tick, 1, 2, e.metaType, bytes);
          break;
      }
    }
    for (const auto& e : track.notes()) {
      const auto& n = e.note;
      std::uint64_t tick = 0, end = 0;
      if (!toTick(e.beat, offset, tick)) return false;
      // Must come before the max below, which would turn a NaN duration into 0 and hide it.
      if (!std::isfinite(n.duration)) return refuse(e.beat + offset, "a note whose duration is not finite");
      // The end is rounded from its own beat, not added up from a rounded length, so the two
      // roundings do not accumulate. A negative duration ends the note where it starts.
      if (!toTick(e.beat + std::max(0.0, n.duration), offset, end)) return false;
      if (n.channel > 15) return refuse(e.beat + offset, "a note on a channel above 15");
      if ((n.note | n.velocity | n.releaseVelocity) & 0x80) return refuse(e.beat + offset, "a note value of 0x80 or above");
      if (n.velocity == 0) return refuse(e.beat + offset, "a note of velocity 0 (a note-off)");
      const std::uint8_t on[3] = {static_cast<std::uint8_t>(0x90 | n.channel), n.note, n.velocity};
      push(out, tick, 1, 0, 0, on);
      // A note that ends where it starts (a drum pad's tap) keeps its off after
      // its on, or a reader would hold it to the end of the track.
      const std::uint8_t off[3] = {static_cast<std::uint8_t>(0x80 | n.channel), n.note, n.releaseVelocity};
      push(out, end, end == tick ? 1 : 0, 0, 0, off);
    }
    return true;
  }

  void setTrack(int index) { track_ = index; }

 private:
  static bool dataBytes(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
  }

  bool refuse(double beat, const char* what) {
    char at[64];
    std::snprintf(at, sizeof at, " at beat %g", beat);
    return fail(error_, "track " + std::to_string(track_) + ": " + what + at);
  }

  bool toTick(double beat, double offset, std::uint64_t& tick) {
    const double b = beat + offset;
    if (!std::isfinite(b)) return refuse(b, "an event at a beat that is not finite");
    // With a ppq of 480, beat 1.5 at offset 2 gives tick 1680. The limit is tested while the value
    // is still a double, because casting one too large for the integer is undefined.
    const double t = std::round(b * ppq_);
    if (t > static_cast<double>(StandardMidiFile::kMaxTicks)) return refuse(b, "an event beyond the last beat a file holds");
    tick = t > 0 ? static_cast<std::uint64_t>(t) : 0;
    return true;
  }

  void push(std::vector<OutEvent>& out, std::uint64_t tick, std::uint8_t rank, std::uint8_t kind,
            std::uint8_t metaType, std::span<const std::uint8_t> bytes) {
    OutEvent e{tick, order_++, rank, kind, metaType, 0, {}, nullptr, 0};
    if (kind == 0 || (kind == 2 && metaType == 0x51)) {
      // Channel messages, and tempos whose bytes are made here, are kept inline.
      e.shortLength = static_cast<std::uint8_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), e.shortBytes.begin());
    } else {
      // Only the pointer is kept, so this must be memory of the sequence, not a caller's local
      // array.
      e.longBytes = bytes.data();
      e.longLength = static_cast<std::uint32_t>(bytes.size());
    }
    out.push_back(e);
  }

  double ppq_;
  std::string* error_;
  int track_ = 0;
  std::uint64_t order_ = 0;
};

bool writeTrack(std::vector<std::uint8_t>& file, std::vector<OutEvent>& events, int index, std::string* error) {
  // Where one note ends at tick 960 and the same key starts again there, the off goes first; the
  // other way round, a player could silence the new note at once.
  std::stable_sort(events.begin(), events.end(), [](const OutEvent& a, const OutEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.order < b.order;
  });
  const std::size_t lengthAt = file.size() + 4;
  file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
  const std::size_t start = file.size();
  std::uint64_t last = 0;
  // The status the next channel event may leave out; 0 is no channel status, so the first one is
  // written in full.
  std::uint8_t running = 0;
  auto delta = [&](std::uint64_t tick) {
    // Deltas above the format's 28 bits are split with empty text events.
    std::uint64_t d = tick - last;
    // A gap of 0x10000000 becomes a delta of 0x0FFFFFFF, an empty text event and a delta of 1.
    // That meta event ends running status, hence the reset.
    while (d > 0x0FFFFFFF) {
      putVlq(file, 0x0FFFFFFF);
      file.insert(file.end(), {0xFF, 0x01, 0x00});
      d -= 0x0FFFFFFF;
      running = 0;
    }
    putVlq(file, static_cast<std::uint32_t>(d));
    last = tick;
  };
  for (const auto& e : events) {
    delta(e.tick);
    if (e.kind == 0) {
      const auto bytes = e.bytes();
      if (bytes[0] != running) file.push_back(bytes[0]);
      running = bytes[0];
      file.insert(file.end(), bytes.begin() + 1, bytes.end());
    } else if (e.kind == 1) {
      const auto bytes = e.bytes();
      file.push_back(0xF0);
      // F0 01 02 F7 goes out as F0 03 01 02 F7: the length counts all after the F0, the closing F7
      // included.
      putVlq(file, static_cast<std::uint32_t>(bytes.size() - 1));
      file.insert(file.end(), bytes.begin() + 1, bytes.end());
      running = 0;
    } else {
      const auto bytes = e.bytes();
      file.push_back(0xFF);
      file.push_back(e.metaType);
      putVlq(file, static_cast<std::uint32_t>(bytes.size()));
      file.insert(file.end(), bytes.begin(), bytes.end());
      running = 0;
    }
  }
  // End of track at a delta of 0, so the track ends on the tick of its last event; a track without
  // events has just these four bytes as its body.
  file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
  const std::size_t length = file.size() - start;
  if (length > 0xFFFFFFFFu) return fail(error, "track " + std::to_string(index) + ": too long for a file");
  for (int i = 0; i < 4; ++i) file[lengthAt + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  return true;
}

}  // namespace

std::shared_ptr<MidiSequence> StandardMidiFile::read(std::span<const std::uint8_t> data, std::string* error) {
  Reader r(data.data(), data.data() + data.size());
  std::span<const std::uint8_t> tag;
  std::uint32_t headerLength;
  // A header longer than 6 bytes is accepted and its extra bytes skipped. The last test means the
  // read of the header below cannot fail.
  if (!r.bytes(4, tag) || std::memcmp(tag.data(), "MThd", 4) != 0 || !r.u32(headerLength) || headerLength < 6 ||
      headerLength > r.remaining()) {
    fail(error, "not a Standard MIDI File");
    return nullptr;
  }
  std::span<const std::uint8_t> header;
  r.bytes(headerLength, header);
  const auto format = static_cast<std::uint16_t>((header[0] << 8) | header[1]);
  // The track count is not read: the chunks themselves say how many tracks there are.
  const auto division = static_cast<std::uint16_t>((header[4] << 8) | header[5]);
  if (format > 2) {
    fail(error, "unsupported Standard MIDI File format " + std::to_string(format));
    return nullptr;
  }
  if (division & 0x8000) {
    fail(error, "SMPTE time division is not supported");
    return nullptr;
  }
  if (division == 0) {
    fail(error, "time division of 0");
    return nullptr;
  }
  const double ppq = division;
  auto sequence = std::make_shared<MidiSequence>();
  int tracks = 0;
  std::vector<std::pair<std::uint64_t, double>> tempos;
  while (r.remaining() >= 8) {
    std::uint32_t length = 0;
    r.bytes(4, tag);
    r.u32(length);
    // A last chunk cut short is read as far as it goes.
    std::span<const std::uint8_t> body;
    r.bytes(std::min<std::size_t>(length, r.remaining()), body);
    // Chunks of other kinds are skipped only after their body is taken, which leaves the reader at
    // the next chunk. They do not count as tracks.
    if (std::memcmp(tag.data(), "MTrk", 4) != 0) continue;
    Counter counts;
    if (!scanTrack(body, tracks, counts, error)) return nullptr;
    tempos.reserve(tempos.size() + counts.tempos);
    Builder built(ppq, counts, &tempos);
    // The walk does not depend on the sink, so bytes that passed the first scan pass this one, and
    // its result needs no test.
    scanTrack(body, tracks, built, error);
    // In format 0 the first track stays an ordinary track even when it holds only meta events.
    const bool conductor = format != 0 && tracks == 0 && counts.onlyMeta;
    MidiTrack& target = conductor ? sequence->tempoTrack() : *sequence->addTrack();
    target.assign(std::move(built.notes), std::move(built.events), std::move(built.data));
    ++tracks;
  }
  if (tracks == 0) {
    fail(error, "the file holds no track");
    return nullptr;
  }
  std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [tick, bpm] : tempos) sequence->addTempoEvent(static_cast<double>(tick) / ppq, bpm);
  return sequence;
}

bool StandardMidiFile::write(const MidiSequence& sequence, std::vector<std::uint8_t>* out, std::string* error,
                             int format, std::uint16_t resolution) {
  // Emptied at once and filled only by the move at the end, so an early return leaves no partial
  // file in it.
  if (out) out->clear();
  if (format != 0 && format != 1) return fail(error, "format " + std::to_string(format) + " cannot be written");
  if (resolution == 0 || resolution > 0x7FFF)
    return fail(error, "a resolution of " + std::to_string(resolution) + " ticks per beat cannot be written");
  if (format == 1 && sequence.tracks().size() + 1 > 0xFFFF)
    return fail(error, std::to_string(sequence.tracks().size()) + " tracks are more than a file holds");
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
  putU32(file, 6);
  putU16(file, static_cast<std::uint16_t>(format));
  putU16(file, static_cast<std::uint16_t>(format == 0 ? 1 : sequence.tracks().size() + 1));
  putU16(file, resolution);
  Collector collect(resolution, error);
  std::vector<OutEvent> events;
  if (!collect.tempos(sequence.tempoMap(), events) || !collect.track(sequence.tempoTrack(), events)) return false;
  if (format == 1 && !writeTrack(file, events, 0, error)) return false;
  int index = 1;
  for (const auto& t : sequence.tracks()) {
    // Format 1 writes and empties the list for each track; format 0 lets it grow, and the one
    // writeTrack after the loop merges all tracks by tick.
    if (format == 1) events.clear();
    collect.setTrack(index);
    if (!collect.track(*t, events)) return false;
    if (format == 1 && !writeTrack(file, events, index, error)) return false;
    ++index;
  }
  if (format == 0 && !writeTrack(file, events, 0, error)) return false;
  if (out) *out = std::move(file);
  return true;
}
