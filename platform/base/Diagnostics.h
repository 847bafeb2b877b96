#pragma once
// Where the base layer reports what it cannot return to a caller (a task that
// threw on a queue, the scheduling a thread got). The shared log installs
// itself here; until it does, levels 1 to 3 go to standard error. Levels follow
// the shared log's: 1 exception caught, 2 error, 3 refused, 4 information.
// Safe from any thread except the render thread, which never reports.

#include <functional>
#include <string>

namespace base {

using DiagnosticSink = std::function<void(int level, const std::string& text)>;

// Replaces the sink (null restores standard error). Waits for a report in flight.
void setDiagnosticSink(DiagnosticSink sink);
void reportDiagnostic(int level, const std::string& text);

// Reports the exception being handled (call inside a catch block) as level 1,
// naming `where` it was caught.
void reportCurrentException(const std::string& where);

}  // namespace base
