#pragma once
// What happens when a real-time thread runs too long without blocking.
//
// The kernel caps the CPU time a real-time thread may use without blocking by
// RLIMIT_RTTIME: SIGXCPU at the soft limit, SIGKILL at the hard one. Once a
// thread has been promoted, the soft limit lies below a finite hard limit and
// the SIGXCPU handler puts the thread that ran over back to normal scheduling:
// it keeps running, only no longer ahead of everything else, and the process
// lives on. The handler only makes system calls and touches atomics.
//
// Thread rules: prepareRealtimeCpuLimit and registerRealtimeThread on the
// thread being promoted (promoteCurrentThreadToRealtime calls them; they take a
// lock); setRealtimeOverrunHandler on the main thread.

#include <sys/resource.h>

#include <functional>
#include <string>

namespace base {

// The limit to set before asking for real time: the hard limit at most
// `hardCap` (RLIM_INFINITY: no cap), and a finite hard limit with a soft limit
// of at most half of it, so that SIGXCPU comes well before SIGKILL.
rlimit realtimeCpuLimit(rlimit current, rlim_t hardCap);

// Sets that limit and installs the SIGXCPU handler (once, unless the program
// has one of its own). Call on the thread about to ask for real time, before it asks.
void prepareRealtimeCpuLimit(rlim_t hardCap);
// Names the calling thread, once it has real-time scheduling, for the report
// when it is put back.
void registerRealtimeThread(const std::string& role);

// `handler` runs on the main queue for each thread put back to normal
// scheduling, with the role it was registered under; each is also logged.
// An empty function stops the calls.
void setRealtimeOverrunHandler(std::function<void(const std::string& role)> handler);

}  // namespace base
