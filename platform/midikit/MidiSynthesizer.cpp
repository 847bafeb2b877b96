/*
 * Runs on the scheduling side: commands become queue entries, then hook failures that the render
 * thread could only count are logged. Both sides meet only in the queue and the atomic counters.
 */
#include "platform/midikit/MidiSynthesizer.h"

#include <string>

#include "platform/base/Diagnostics.h"

MidiSynthesizer::MidiSynthesizer() = default;

void MidiSynthesizer::scheduleCommands(const MidiCommandList& commands) {
  for (const auto& c : commands) {
    if (!c || c->type() == MidiCommandType::SystemExclusive || c->type() == MidiCommandType::SystemMessage) continue;
    if (!queue_.push({c->timeStamp(), c->statusByte(), c->data1(), c->data2()}))
      dropped_.fetch_add(1, std::memory_order_relaxed);
  }
  // Several threads schedule at once; the exchange lets one of them log each failure.
  const std::size_t failures = failures_.load(std::memory_order_relaxed);
  std::size_t logged = failuresLogged_.load(std::memory_order_relaxed);
  // A failed exchange reloads logged, so a thread stops once another has covered its count; with 5
  // failures and 3 logged, one thread reports 2.
  while (logged < failures)
    if (failuresLogged_.compare_exchange_weak(logged, failures, std::memory_order_relaxed)) {
      base::reportDiagnostic(2, "synthesizer: the instrument refused " + std::to_string(failures - logged) + " MIDI events");
      break;
    }
}
