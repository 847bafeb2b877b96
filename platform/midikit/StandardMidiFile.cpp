#include "platform/midikit/StandardMidiFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}
  bool atEnd() const { return p_ >= end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* here() const { return p_; }
  bool u8(std::uint8_t& v) {
    if (p_ >= end_) return false;
    v = *p_++;
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (remaining() < 2) return false;
    v = static_cast<std::uint16_t>((p_[0] << 8) | p_[1]);
    p_ += 2;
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
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!u8(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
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

struct RawEvent {
  std::uint64_t tick;
  std::uint64_t order;
  MidiTrackEvent event;
};

struct ParsedTrack {
  std::vector<RawEvent> events;
  std::vector<std::pair<std::uint64_t, double>> tempos;  // tick, bpm
  bool onlyMeta = true;
};

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool parseTrack(std::span<const std::uint8_t> data, double ppq, int index, ParsedTrack& out, std::string* error) {
  Reader r(data.data(), data.data() + data.size());
  const std::string where = "track " + std::to_string(index) + ": ";
  std::uint64_t tick = 0, order = 0;
  std::uint8_t status = 0;
  // Open notes by channel * 128 + note: (start tick, velocity, order).
  std::map<int, std::deque<std::tuple<std::uint64_t, std::uint8_t, std::uint64_t>>> open;
  auto closeNote = [&](int key, std::uint64_t at, std::uint8_t release) {
    auto it = open.find(key);
    if (it == open.end() || it->second.empty()) return;  // an off without an on
    auto [start, velocity, o] = it->second.front();
    it->second.pop_front();
    MidiTrackEvent e;
    e.kind = MidiTrackEvent::Kind::Note;
    e.beat = static_cast<double>(start) / ppq;
    e.note = {static_cast<std::uint8_t>(key >> 7), static_cast<std::uint8_t>(key & 0x7F), velocity, release,
              static_cast<double>(at - start) / ppq};
    out.events.push_back({start, o, std::move(e)});
  };
  while (!r.atEnd()) {
    std::uint32_t delta;
    if (!r.vlq(delta)) return fail(error, where + "bad delta time");
    tick += delta;
    if (tick > StandardMidiFile::kMaxTicks) return fail(error, where + "events too far from the start");
    std::uint8_t b;
    if (!r.u8(b)) return fail(error, where + "event cut short");
    if (b == 0xFF) {
      std::uint8_t type;
      std::uint32_t length;
      std::span<const std::uint8_t> body;
      if (!r.u8(type) || !r.vlq(length) || !r.bytes(length, body)) return fail(error, where + "meta event cut short");
      if (type == 0x2F) break;
      if (type == 0x51) {
        if (length == 3) {
          const std::uint32_t micros = (std::uint32_t{body[0]} << 16) | (std::uint32_t{body[1]} << 8) | body[2];
          if (micros > 0) out.tempos.push_back({tick, 60'000'000.0 / micros});
        }
        continue;
      }
      MidiTrackEvent e;
      e.kind = MidiTrackEvent::Kind::Meta;
      e.beat = static_cast<double>(tick) / ppq;
      e.metaType = type;
      e.bytes.assign(body.begin(), body.end());
      out.events.push_back({tick, order++, std::move(e)});
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      std::uint32_t length;
      std::span<const std::uint8_t> body;
      if (!r.vlq(length) || !r.bytes(length, body)) return fail(error, where + "system-exclusive event cut short");
      // F7 packets continue or escape a message; only whole F0 messages are kept.
      if (b == 0xF0) {
        MidiTrackEvent e;
        e.kind = MidiTrackEvent::Kind::SystemExclusive;
        e.beat = static_cast<double>(tick) / ppq;
        e.bytes.reserve(length + 2);
        e.bytes.push_back(0xF0);
        e.bytes.insert(e.bytes.end(), body.begin(), body.end());
        if (e.bytes.back() != 0xF7) e.bytes.push_back(0xF7);
        out.events.push_back({tick, order++, std::move(e)});
        out.onlyMeta = false;
      }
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
    std::uint8_t d2 = 0;
    if (high != 0xC0 && high != 0xD0 && !r.u8(d2)) return fail(error, where + "event cut short");
    if ((d1 | d2) & 0x80) return fail(error, where + "data byte out of range");
    out.onlyMeta = false;
    const int key = ((status & 0x0F) << 7) | d1;
    if (high == 0x90 && d2 > 0) {
      open[key].push_back({tick, d2, order++});
    } else if (high == 0x80 || high == 0x90) {
      closeNote(key, tick, high == 0x80 ? d2 : 0);
    } else {
      MidiTrackEvent e;
      e.kind = MidiTrackEvent::Kind::Channel;
      e.beat = static_cast<double>(tick) / ppq;
      e.bytes = {status, d1};
      if (high != 0xC0 && high != 0xD0) e.bytes.push_back(d2);
      out.events.push_back({tick, order++, std::move(e)});
    }
  }
  for (auto& [key, notes] : open)
    while (!notes.empty()) closeNote(key, tick, 0);
  std::stable_sort(out.events.begin(), out.events.end(), [](const RawEvent& a, const RawEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  return true;
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void putVlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7F;
  while (v >>= 7) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n) out.push_back(buf[--n]);
}

struct OutEvent {
  std::uint64_t tick;
  int rank;  // note-offs before anything else at the same tick, but after their own note-on
  std::uint64_t order;
  std::uint8_t kind;  // 0 channel, 1 sysex, 2 meta
  std::uint8_t metaType;
  std::vector<std::uint8_t> bytes;
};

std::uint64_t toTick(double beat, double ppq) {
  if (!(beat > 0)) return 0;
  const double t = std::llround(beat * ppq);
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(t), StandardMidiFile::kMaxTicks);
}

void collect(const MidiTrack& track, double ppq, std::vector<OutEvent>& out, std::uint64_t& order) {
  for (const auto& e : track.events()) {
    const std::uint64_t tick = toTick(e.beat, ppq);
    switch (e.kind) {
      case MidiTrackEvent::Kind::Note: {
        const auto& n = e.note;
        const std::uint8_t ch = n.channel & 0x0F;
        out.push_back({tick, 1, order++, 0, 0,
                       {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(n.note & 0x7F),
                        static_cast<std::uint8_t>(std::max<int>(1, n.velocity & 0x7F))}});
        // A note that ends where it starts (a drum pad's tap) keeps its off after
        // its on, or a reader would hold it to the end of the track.
        const std::uint64_t end = toTick(e.beat + std::max(0.0, n.duration), ppq);
        out.push_back({end, end == tick ? 1 : 0, order++, 0, 0,
                       {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(n.note & 0x7F),
                        static_cast<std::uint8_t>(n.releaseVelocity & 0x7F)}});
        break;
      }
      case MidiTrackEvent::Kind::Channel:
        if (!e.bytes.empty() && e.bytes[0] >= 0x80 && e.bytes[0] < 0xF0) out.push_back({tick, 1, order++, 0, 0, e.bytes});
        break;
      case MidiTrackEvent::Kind::SystemExclusive:
        if (e.bytes.size() >= 2 && e.bytes[0] == 0xF0) out.push_back({tick, 1, order++, 1, 0, e.bytes});
        break;
      case MidiTrackEvent::Kind::Meta:
        if (e.metaType != 0x2F && e.metaType != 0x51) out.push_back({tick, 1, order++, 2, e.metaType, e.bytes});
        break;
    }
  }
}

void writeTrack(std::vector<std::uint8_t>& file, std::vector<OutEvent> events) {
  std::stable_sort(events.begin(), events.end(), [](const OutEvent& a, const OutEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.order < b.order;
  });
  std::vector<std::uint8_t> body;
  std::uint64_t last = 0;
  std::uint8_t running = 0;
  auto delta = [&](std::uint64_t tick) {
    // Deltas above the format's 28 bits are split with empty text events.
    std::uint64_t d = tick - last;
    while (d > 0x0FFFFFFF) {
      putVlq(body, 0x0FFFFFFF);
      body.insert(body.end(), {0xFF, 0x01, 0x00});
      d -= 0x0FFFFFFF;
      running = 0;
    }
    putVlq(body, static_cast<std::uint32_t>(d));
    last = tick;
  };
  for (const auto& e : events) {
    delta(e.tick);
    if (e.kind == 0) {
      if (e.bytes[0] != running) body.push_back(e.bytes[0]);
      running = e.bytes[0];
      body.insert(body.end(), e.bytes.begin() + 1, e.bytes.end());
    } else if (e.kind == 1) {
      body.push_back(0xF0);
      putVlq(body, static_cast<std::uint32_t>(e.bytes.size() - 1));
      body.insert(body.end(), e.bytes.begin() + 1, e.bytes.end());
      running = 0;
    } else {
      body.push_back(0xFF);
      body.push_back(e.metaType);
      putVlq(body, static_cast<std::uint32_t>(e.bytes.size()));
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
      running = 0;
    }
  }
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  putU32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
}

void tempoEvents(const MidiSequence& sequence, double ppq, std::vector<OutEvent>& out, std::uint64_t& order) {
  for (const auto& t : sequence.tempoEvents()) {
    const double micros = std::clamp(std::round(60'000'000.0 / t.bpm), 1.0, 16777215.0);
    const auto m = static_cast<std::uint32_t>(micros);
    out.push_back({toTick(t.beat, ppq), 1, order++, 2, 0x51,
                   {static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(m >> 8), static_cast<std::uint8_t>(m)}});
  }
}

}  // namespace

std::shared_ptr<MidiSequence> StandardMidiFile::read(std::span<const std::uint8_t> data, std::string* error) {
  Reader r(data.data(), data.data() + data.size());
  std::span<const std::uint8_t> tag;
  std::uint32_t headerLength;
  std::uint16_t format, count, division;
  if (!r.bytes(4, tag) || std::memcmp(tag.data(), "MThd", 4) != 0 || !r.u32(headerLength) || headerLength < 6 ||
      headerLength > r.remaining()) {
    fail(error, "not a Standard MIDI File");
    return nullptr;
  }
  std::span<const std::uint8_t> header;
  r.bytes(headerLength, header);
  format = static_cast<std::uint16_t>((header[0] << 8) | header[1]);
  count = static_cast<std::uint16_t>((header[2] << 8) | header[3]);
  division = static_cast<std::uint16_t>((header[4] << 8) | header[5]);
  (void)count;  // the chunks themselves say how many tracks there are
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
    if (std::memcmp(tag.data(), "MTrk", 4) != 0) continue;
    ParsedTrack parsed;
    if (!parseTrack(body, ppq, tracks, parsed, error)) return nullptr;
    tempos.insert(tempos.end(), parsed.tempos.begin(), parsed.tempos.end());
    const bool conductor = format != 0 && tracks == 0 && parsed.onlyMeta;
    MidiTrack* target = conductor ? &sequence->tempoTrack() : sequence->addTrack().get();
    for (auto& e : parsed.events) target->addEvent(std::move(e.event));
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

std::vector<std::uint8_t> StandardMidiFile::write(const MidiSequence& sequence, int format, std::uint16_t resolution) {
  if (resolution == 0 || resolution > 0x7FFF) resolution = kDefaultResolution;
  const double ppq = resolution;
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
  putU32(file, 6);
  std::uint64_t order = 0;
  if (format == 0) {
    putU16(file, 0);
    putU16(file, 1);
    putU16(file, resolution);
    std::vector<OutEvent> events;
    tempoEvents(sequence, ppq, events, order);
    collect(sequence.tempoTrack(), ppq, events, order);
    for (const auto& t : sequence.tracks()) collect(*t, ppq, events, order);
    writeTrack(file, std::move(events));
    return file;
  }
  putU16(file, 1);
  putU16(file, static_cast<std::uint16_t>(std::min<std::size_t>(sequence.tracks().size() + 1, 0xFFFF)));
  putU16(file, resolution);
  std::vector<OutEvent> conductor;
  tempoEvents(sequence, ppq, conductor, order);
  collect(sequence.tempoTrack(), ppq, conductor, order);
  writeTrack(file, std::move(conductor));
  std::size_t written = 1;
  for (const auto& t : sequence.tracks()) {
    if (written++ >= 0xFFFF) break;
    std::vector<OutEvent> events;
    collect(*t, ppq, events, order);
    writeTrack(file, std::move(events));
  }
  return file;
}
