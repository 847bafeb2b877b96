// The time position's render-thread side (all but the URI mapping): no locks,
// no allocation, no logging.
#include "platform/units/lv2/Lv2TimePosition.h"

#include <lv2/time/time.h>

#include <cmath>

namespace units::lv2 {

// forgeTimePosition writes these ids as the object's type and keys, so this has to run before it.
// Until then they are 0, which LV2 reserves for no URI.
void Lv2TimeUrids::map(UridMap& urids) {
  position = urids.map(LV2_TIME__Position);
  bar = urids.map(LV2_TIME__bar);
  barBeat = urids.map(LV2_TIME__barBeat);
  beat = urids.map(LV2_TIME__beat);
  beatsPerBar = urids.map(LV2_TIME__beatsPerBar);
  beatUnit = urids.map(LV2_TIME__beatUnit);
  beatsPerMinute = urids.map(LV2_TIME__beatsPerMinute);
  speed = urids.map(LV2_TIME__speed);
  frame = urids.map(LV2_TIME__frame);
}

bool readTransport(const HostCallbacks& host, Lv2Transport* transport) {
  double beat = 0, tempo = 0;
  // Tempo and beat are the required answers. Written as !(tempo > 0), the test turns away NaN as
  // well. On false `transport` is left untouched.
  if (!host.beatAndTempo || !host.beatAndTempo(host.userData, &beat, &tempo) || !(tempo > 0) || !std::isfinite(beat))
    return false;
  float numerator = 4;
  std::uint32_t denominator = 4;
  // A callback that answers false may already have written to its outputs, so the defaults are set
  // again.
  if (host.musicalTimeLocation &&
      !host.musicalTimeLocation(host.userData, nullptr, &numerator, &denominator, nullptr)) {
    numerator = 4;
    denominator = 4;
  }
  bool playing = true;
  double frame = 0;
  if (host.transportState && !host.transportState(host.userData, &playing, nullptr, &frame, nullptr, nullptr, nullptr)) {
    playing = true;
    frame = 0;
  }
  transport->bpm = tempo;
  transport->beat = beat;
  // The meter must end up above zero, since forgeTimePosition divides by beatsPerBar.
  transport->beatsPerBar = numerator > 0 ? numerator : 4;
  transport->beatUnit = denominator > 0 ? static_cast<std::int32_t>(denominator) : 4;
  transport->speed = playing ? 1.0f : 0.0f;
  transport->frame = static_cast<std::int64_t>(frame);
  return true;
}

bool forgeTimePosition(LV2_Atom_Forge& forge, const Lv2TimeUrids& urids, const Lv2Transport& transport) {
  // Beat 9.5 in a meter of 4 gives bar 2 and barBeat 1.5. Rounding down keeps barBeat from going
  // negative before the start: beat -1 gives bar -1 and barBeat 3.
  const double bar = std::floor(transport.beat / transport.beatsPerBar);
  const double barBeat = transport.beat - bar * transport.beatsPerBar;
  if (!lv2_atom_forge_frame_time(&forge, 0)) return false;
  LV2_Atom_Forge_Frame frame;
  if (!lv2_atom_forge_object(&forge, &frame, 0, urids.position)) return false;
  bool fits = lv2_atom_forge_key(&forge, urids.frame) && lv2_atom_forge_long(&forge, transport.frame) &&
              lv2_atom_forge_key(&forge, urids.speed) && lv2_atom_forge_float(&forge, transport.speed) &&
              lv2_atom_forge_key(&forge, urids.beatsPerMinute) && lv2_atom_forge_float(&forge, float(transport.bpm)) &&
              lv2_atom_forge_key(&forge, urids.beatsPerBar) && lv2_atom_forge_float(&forge, transport.beatsPerBar) &&
              lv2_atom_forge_key(&forge, urids.beatUnit) && lv2_atom_forge_int(&forge, transport.beatUnit) &&
              lv2_atom_forge_key(&forge, urids.bar) && lv2_atom_forge_long(&forge, std::int64_t(bar)) &&
              lv2_atom_forge_key(&forge, urids.barBeat) && lv2_atom_forge_float(&forge, float(barBeat)) &&
              lv2_atom_forge_key(&forge, urids.beat) && lv2_atom_forge_double(&forge, transport.beat);
  // Popped even when a write did not fit, because the forge's stack points at the local `frame`,
  // which is gone after the return.
  lv2_atom_forge_pop(&forge, &frame);
  return fits;
}

bool transportIsNews(const Lv2Transport& told, double expectedBeat, const Lv2Transport& now) {
  // The tolerance absorbs rounding in the beat count: at 120 bpm a millionth of a beat is half a
  // microsecond, well below one sample at 48 kHz. The frame is not compared, so a change in it
  // alone is not news.
  return told.bpm != now.bpm || told.speed != now.speed || told.beatsPerBar != now.beatsPerBar ||
         told.beatUnit != now.beatUnit || std::fabs(now.beat - expectedBeat) > 1e-6;
}

}  // namespace units::lv2
