/*
 * Converts between SeqEvent and MIDI bytes in both directions, and ties the SeqEventType numbers
 * to ALSA's at compile time. One way is a switch on the event type that rewrites the caller's
 * buffer. The other is a state machine over single bytes: real-time bytes are taken out first,
 * dataLength tells when a message is complete and messageEvent builds it. Its state lives in
 * locals, so nothing carries over from one call to the next. The two ways are not exact inverses:
 * Control14 and parameter events go out as controller messages, which read back as separate
 * Controller events.
 */
#include "platform/midi/AlsaEventCodec.h"

#include <alsa/asoundlib.h>

namespace midi::alsa {

// An enumerator added to SeqEventType needs its own line here to be checked.
static_assert(static_cast<int>(SeqEventType::Note) == SND_SEQ_EVENT_NOTE);
static_assert(static_cast<int>(SeqEventType::NoteOn) == SND_SEQ_EVENT_NOTEON);
static_assert(static_cast<int>(SeqEventType::NoteOff) == SND_SEQ_EVENT_NOTEOFF);
static_assert(static_cast<int>(SeqEventType::KeyPress) == SND_SEQ_EVENT_KEYPRESS);
static_assert(static_cast<int>(SeqEventType::Controller) == SND_SEQ_EVENT_CONTROLLER);
static_assert(static_cast<int>(SeqEventType::PgmChange) == SND_SEQ_EVENT_PGMCHANGE);
static_assert(static_cast<int>(SeqEventType::ChanPress) == SND_SEQ_EVENT_CHANPRESS);
static_assert(static_cast<int>(SeqEventType::PitchBend) == SND_SEQ_EVENT_PITCHBEND);
static_assert(static_cast<int>(SeqEventType::Control14) == SND_SEQ_EVENT_CONTROL14);
static_assert(static_cast<int>(SeqEventType::NonRegParam) == SND_SEQ_EVENT_NONREGPARAM);
static_assert(static_cast<int>(SeqEventType::RegParam) == SND_SEQ_EVENT_REGPARAM);
static_assert(static_cast<int>(SeqEventType::SongPos) == SND_SEQ_EVENT_SONGPOS);
static_assert(static_cast<int>(SeqEventType::SongSel) == SND_SEQ_EVENT_SONGSEL);
static_assert(static_cast<int>(SeqEventType::QFrame) == SND_SEQ_EVENT_QFRAME);
static_assert(static_cast<int>(SeqEventType::Start) == SND_SEQ_EVENT_START);
static_assert(static_cast<int>(SeqEventType::Continue) == SND_SEQ_EVENT_CONTINUE);
static_assert(static_cast<int>(SeqEventType::Stop) == SND_SEQ_EVENT_STOP);
static_assert(static_cast<int>(SeqEventType::Clock) == SND_SEQ_EVENT_CLOCK);
static_assert(static_cast<int>(SeqEventType::Tick) == SND_SEQ_EVENT_TICK);
static_assert(static_cast<int>(SeqEventType::TuneRequest) == SND_SEQ_EVENT_TUNE_REQUEST);
static_assert(static_cast<int>(SeqEventType::Reset) == SND_SEQ_EVENT_RESET);
static_assert(static_cast<int>(SeqEventType::Sensing) == SND_SEQ_EVENT_SENSING);
static_assert(static_cast<int>(SeqEventType::Sysex) == SND_SEQ_EVENT_SYSEX);

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps a data byte below 0x80, where it cannot be taken for a status. It masks and does not
// clamp: 128 becomes 0.
std::uint8_t low7(std::int64_t v) { return static_cast<std::uint8_t>(v & 0x7f); }

// Appends, so that several controller messages can follow one another in the same buffer.
void controller(Bytes& out, std::uint8_t channel, std::uint32_t number, std::int64_t value) {
  out.push_back(static_cast<std::uint8_t>(0xb0 | (channel & 0x0f)));
  out.push_back(low7(number));
  out.push_back(low7(value));
}

// Data bytes each status needs (system messages: the fixed ones).
int dataLength(std::uint8_t status) {
  // The low nibble of a channel status is the channel, so only the high one is matched; system
  // statuses need the whole byte.
  switch (status & 0xf0) {
    case 0x80: case 0x90: case 0xa0: case 0xb0: case 0xe0: return 2;
    case 0xc0: case 0xd0: return 1;
    default: break;
  }
  switch (status) {
    case 0xf1: case 0xf3: return 1;
    case 0xf2: return 2;
    default: return 0;
  }
}

// Sets only the type, and leaves the event untouched when it returns false.
bool realTimeEvent(std::uint8_t byte, SeqEvent& event) {
  switch (byte) {
    case 0xf8: event.type = SeqEventType::Clock; return true;
    case 0xf9: event.type = SeqEventType::Tick; return true;
    case 0xfa: event.type = SeqEventType::Start; return true;
    case 0xfb: event.type = SeqEventType::Continue; return true;
    case 0xfc: event.type = SeqEventType::Stop; return true;
    case 0xfe: event.type = SeqEventType::Sensing; return true;
    case 0xff: event.type = SeqEventType::Reset; return true;
    default: return false;
  }
}

// Expects as many bytes in data as dataLength gives for the status. A note-on with velocity 0
// stays a NoteOn.
SeqEvent messageEvent(std::uint8_t status, const std::uint8_t* data) {
  SeqEvent e;
  e.channel = status & 0x0f;
  switch (status & 0xf0) {
    case 0x80: e.type = SeqEventType::NoteOff; e.note = data[0]; e.velocity = data[1]; return e;
    case 0x90: e.type = SeqEventType::NoteOn; e.note = data[0]; e.velocity = data[1]; return e;
    case 0xa0: e.type = SeqEventType::KeyPress; e.note = data[0]; e.velocity = data[1]; return e;
    case 0xb0: e.type = SeqEventType::Controller; e.param = data[0]; e.value = data[1]; return e;
    case 0xc0: e.type = SeqEventType::PgmChange; e.value = data[0]; return e;
    case 0xd0: e.type = SeqEventType::ChanPress; e.value = data[0]; return e;
    // The low seven bits come first: 00 40 gives 64 << 7 = 8192, so a value of 0, the centre.
    case 0xe0: e.type = SeqEventType::PitchBend; e.value = (data[0] | (data[1] << 7)) - 8192; return e;
    default: break;
  }
  // In a system status the low nibble is part of the code, not a channel.
  e.channel = 0;
  switch (status) {
    case 0xf1: e.type = SeqEventType::QFrame; e.value = data[0]; break;
    case 0xf2: e.type = SeqEventType::SongPos; e.value = data[0] | (data[1] << 7); break;
    case 0xf3: e.type = SeqEventType::SongSel; e.value = data[0]; break;
    default: e.type = SeqEventType::TuneRequest; break;  // 0xf6, the only other complete one
  }
  return e;
}

}  // namespace

Bytes bytesFromEvent(const SeqEvent& e) {
  Bytes out;
  bytesFromEvent(e, out);
  return out;
}

void bytesFromEvent(const SeqEvent& e, Bytes& out) {
  // Event types that write nothing must leave the buffer empty, not holding the previous event's
  // bytes: the receiving side skips an event by that.
  out.clear();
  const std::uint8_t ch = e.channel & 0x0f;
  switch (e.type) {
    case SeqEventType::NoteOn: out = {static_cast<std::uint8_t>(0x90 | ch), low7(e.note), low7(e.velocity)}; break;
    case SeqEventType::NoteOff: out = {static_cast<std::uint8_t>(0x80 | ch), low7(e.note), low7(e.velocity)}; break;
    case SeqEventType::KeyPress: out = {static_cast<std::uint8_t>(0xa0 | ch), low7(e.note), low7(e.velocity)}; break;
    case SeqEventType::Controller: controller(out, ch, e.param, e.value); break;
    case SeqEventType::PgmChange: out = {static_cast<std::uint8_t>(0xc0 | ch), low7(e.value)}; break;
    case SeqEventType::ChanPress: out = {static_cast<std::uint8_t>(0xd0 | ch), low7(e.value)}; break;
    case SeqEventType::PitchBend: {
      // Clamped because masking alone would wrap: a bend of 8192 would become 16384, whose low 14
      // bits are 0, the opposite extreme. The sum is made in 64 bits so that it cannot overflow.
      std::int64_t v = static_cast<std::int64_t>(e.value) + 8192;
      v = v < 0 ? 0 : (v > 16383 ? 16383 : v);
      out = {static_cast<std::uint8_t>(0xe0 | ch), low7(v), low7(v >> 7)};
      break;
    }
    case SeqEventType::Control14:
      // A 14-bit controller is its coarse controller and, below 32, the fine one 32 above it.
      if (e.param < 32) {
        // A value of 1000 for controller 7 goes out as 7 on controller 7 and 104 on controller 39.
        controller(out, ch, e.param, e.value >> 7);
        controller(out, ch, e.param + 32, e.value);
      } else {
        // With no fine partner, only the low seven bits of the value are sent.
        controller(out, ch, e.param, e.value);
      }
      break;
    case SeqEventType::NonRegParam:
    case SeqEventType::RegParam: {
      const bool registered = e.type == SeqEventType::RegParam;
      // The order matters: the first two messages select the parameter, and data entry (6 coarse,
      // 38 fine) then applies to the one selected. Parameter 300 is sent as 2, then 44.
      controller(out, ch, registered ? 101 : 99, e.param >> 7);
      controller(out, ch, registered ? 100 : 98, e.param);
      controller(out, ch, 6, e.value >> 7);
      controller(out, ch, 38, e.value);
      break;
    }
    // Low half first, unlike the controller pairs above: position 300 becomes f2 2c 02.
    case SeqEventType::SongPos: out = {0xf2, low7(e.value), low7(e.value >> 7)}; break;
    case SeqEventType::SongSel: out = {0xf3, low7(e.value)}; break;
    case SeqEventType::QFrame: out = {0xf1, low7(e.value)}; break;
    case SeqEventType::TuneRequest: out = {0xf6}; break;
    case SeqEventType::Clock: out = {0xf8}; break;
    case SeqEventType::Tick: out = {0xf9}; break;
    case SeqEventType::Start: out = {0xfa}; break;
    case SeqEventType::Continue: out = {0xfb}; break;
    case SeqEventType::Stop: out = {0xfc}; break;
    case SeqEventType::Sensing: out = {0xfe}; break;
    case SeqEventType::Reset: out = {0xff}; break;
    // Copied as held, with no F0 or F7 added, so a piece of a message stays a piece.
    case SeqEventType::Sysex: out = e.sysex; break;
    case SeqEventType::Note: break;  // a note with a duration never comes from a port
  }
}

std::vector<SeqEvent> eventsFromBytes(std::span<const std::uint8_t> bytes) {
  std::vector<SeqEvent> events;
  std::uint8_t status = 0;  // running status; 0 when none
  std::uint8_t data[2] = {0, 0};
  // Data bytes gathered for the current status. It goes back to 0 on reaching dataLength, which is
  // at most 2, so the index into data stays in range.
  int have = 0;
  bool inSysex = false;
  Bytes sysex;
  for (std::uint8_t byte : bytes) {
    SeqEvent rt;
    // Tested before any state is touched, so a clock inside a message does not disturb it: 90 3c
    // f8 40 gives a Clock, then the NoteOn.
    if (realTimeEvent(byte, rt)) {
      events.push_back(rt);
      continue;
    }
    if (inSysex) {
      if (byte < 0x80) {
        sysex.push_back(byte);
        continue;
      }
      // F7 ends the message; any other status ends it too (and is then read itself).
      if (byte == 0xf7) sysex.push_back(byte);
      SeqEvent e;
      e.type = SeqEventType::Sysex;
      e.sysex = std::move(sysex);
      // A moved-from vector has no promised contents; this makes it empty for certain.
      sysex.clear();
      events.push_back(std::move(e));
      inSysex = false;
      if (byte == 0xf7) continue;
    }
    if (byte == 0xf0) {
      inSysex = true;
      sysex = {0xf0};
      // A system-exclusive message cancels running status, so data bytes after its end are skipped
      // until a new status comes.
      status = 0;
      have = 0;
      continue;
    }
    if (byte >= 0x80) {
      // A new status drops the data bytes of a message left unfinished.
      have = 0;
      if (byte == 0xf7 || byte == 0xf4 || byte == 0xf5 || byte == 0xfd) {
        status = 0;  // a stray end or an undefined status: skip
        continue;
      }
      status = byte;
      // Only 0xf6 has length 0 here, the others having been taken out above. No data byte will
      // follow to complete it, so it is emitted at once.
      if (dataLength(status) == 0) {
        events.push_back(messageEvent(status, data));
        status = 0;
      }
      continue;
    }
    if (status == 0) continue;  // data without a status
    data[have++] = byte;
    if (have == dataLength(status)) {
      events.push_back(messageEvent(status, data));
      // The status is kept, so further data bytes start another message: 90 3c 40 3e 40 gives two
      // NoteOns, for notes 60 and 62.
      have = 0;
      // System common messages do not set a running status.
      if (status >= 0xf0) status = 0;
    }
  }
  // The bytes ran out before an end: what was gathered is passed on without F7, unless it is the
  // F0 alone.
  if (inSysex && sysex.size() > 1) {
    SeqEvent e;
    e.type = SeqEventType::Sysex;
    e.sysex = std::move(sysex);
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace midi::alsa
