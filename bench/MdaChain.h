#pragma once
// The effect chain the graph benchmarks play through: four mda plug-ins.

namespace benchrig {

inline const char* const kEffects[] = {"http://drobilla.net/plugins/mda/Delay", "http://drobilla.net/plugins/mda/Overdrive",
                                       "http://drobilla.net/plugins/mda/Leslie", "http://drobilla.net/plugins/mda/Ambience"};

}  // namespace benchrig
