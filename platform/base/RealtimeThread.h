#pragma once
// Real-time scheduling for the threads that must keep time (audio render, MIDI
// receive).
//
// Thread rules: call promoteCurrentThreadToRealtime on the thread itself, once,
// when it starts and before it does real-time work (it may make a D-Bus call
// and log). It asks for SCHED_FIFO at `priority` (1 to 99), first directly
// (allowed by RLIMIT_RTPRIO or the privilege to change scheduling), then
// through rtkit on the system bus, and otherwise leaves the thread as it was.
// It never fails loudly: the outcome is returned and logged once per role.
// Processes and threads a real-time thread starts begin on normal scheduling;
// a thread that runs past the real-time CPU limit is put back to normal
// scheduling instead of the process being killed (RealtimeOverrun.h).

#include <string>

namespace base {

enum class RealtimeScheduling {
  Normal,  // real time was not granted; the thread keeps its normal scheduling
  Fifo,    // SCHED_FIFO set directly
  Rtkit,   // SCHED_FIFO granted by rtkit
};

struct RealtimeOutcome {
  RealtimeScheduling scheduling = RealtimeScheduling::Normal;
  int priority = 0;    // the SCHED_FIFO priority granted (0 when Normal)
  std::string reason;  // why real time was refused, when Normal
};

// `role` names the thread in the log ("audio render", "MIDI receive").
RealtimeOutcome promoteCurrentThreadToRealtime(const std::string& role, int priority);

}  // namespace base
