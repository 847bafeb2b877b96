#pragma once
// Inside the LV2 layer only: the host's musical position as plug-ins take it,
// a time:Position object at a block's first frame. Mapping the URIs happens
// when the plug-in is made; reading the host and forging run on the render
// thread (Lv2TimePosition.cpp): no locks, no allocation, no logging.

#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include "platform/units/UnitTypes.h"
#include "platform/units/lv2/Lv2Unit.h"
#include "platform/units/lv2/UridMap.h"

namespace units::lv2 {

struct Lv2TimeUrids {
  LV2_URID position = 0, bar = 0, barBeat = 0, beat = 0, beatsPerBar = 0, beatUnit = 0, beatsPerMinute = 0,
           speed = 0, frame = 0;
  void map(UridMap& urids);
};

// The host's answers for the period being rendered; false when it gives no tempo.
bool readTransport(const HostCallbacks& host, Lv2Transport* transport);

// One time:Position event at frame 0 into the sequence being forged; false
// when it does not fit.
bool forgeTimePosition(LV2_Atom_Forge& forge, const Lv2TimeUrids& urids, const Lv2Transport& transport);

// Whether a plug-in told `told` and run for the blocks since must be told
// `now`: it follows the tempo and the position by itself from what it was
// told, so only a new tempo, speed or meter, or a position that is not where
// its own count has it (a restart, blocks it did not run), is news.
// `expectedBeat` is where its count is.
bool transportIsNews(const Lv2Transport& told, double expectedBeat, const Lv2Transport& now);

}  // namespace units::lv2
