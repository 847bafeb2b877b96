/*
 * Keeps a second copy of the take and rewrites the whole file from it on each save. Callers leave
 * their changes in one pending slot under the mutex; a run on the disk queue empties the slot,
 * adds the changes to the copy, encodes it and writes it. The name, the claim and the failure
 * state are shared under the same mutex, which is never held during encoding or file work.
 */
#include "engine/TLMIDIRecorderDisk.h"

#include <algorithm>

#include "platform/base/DiskQueue.h"
#include "platform/base/FileManager.h"
#include "platform/midikit/StandardMidiFile.h"
#include "wrenlow/WRLLog.h"

namespace {

// Names tried for the take, in order: the name itself, then "NAME (2).EXT", ...
constexpr int kMostNames = 1000;

// The number goes before the extension: "/a/take.midi" with index 2 gives "/a/take (2).midi".
std::string candidateName(const std::string& path, int index) {
  if (index <= 1) return path;
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot in a folder's name, or one that starts the file's name, is no extension: "/a.b/take"
  // becomes "/a.b/take (2)".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : "";
  return stem + " (" + std::to_string(index) + ")" + extension;
}

// "Tolvane cannot write “NAME” in the folder “FOLDER”: REASON." from the
// file operation's "PATH: REASON".
std::string userFailure(const std::string& path, const std::string& error) {
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // Drops the leading path and its colon and space, as the sentence already names the file; an
  // error of another form is kept whole.
  std::string reason = error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
  return "Tolvane cannot write \u201c" + name + "\u201d in the folder \u201c" + folder + "\u201d: " + reason + ".";
}

}  // namespace

void TLMIDIRecorderDisk::setRequestedPath(const std::string& path) {
  std::lock_guard lock(mutex_);
  requested_ = path;
  // Only a forecast for display: nothing is reserved here, and the first write looks again.
  index_ = 1;
  while (index_ < kMostNames && base::fileExists(candidateName(path, index_))) ++index_;
}

std::string TLMIDIRecorderDisk::path() const {
  std::lock_guard lock(mutex_);
  return requested_.empty() ? std::string() : candidateName(requested_, index_);
}

bool TLMIDIRecorderDisk::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

bool TLMIDIRecorderDisk::savedOnce() const {
  std::lock_guard lock(mutex_);
  return claimed_;
}

std::string TLMIDIRecorderDisk::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void TLMIDIRecorderDisk::setFailureHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  failureHandler_ = std::move(handler);
}

void TLMIDIRecorderDisk::write(Change change) {
  std::lock_guard lock(mutex_);
  if (!pending_) {
    pending_ = std::move(change);
  } else {
    // Notes add up while tempos replace: 3 waiting notes and 2 new ones make 5, but a tempo list
    // is already complete, so the newer one wins.
    pending_->notes.insert(pending_->notes.end(), change.notes.begin(), change.notes.end());
    if (change.tempos) pending_->tempos = std::move(change.tempos);
  }
  if (queued_) return;
  queued_ = true;
  // The strong pointer keeps this object alive until the queued write has run.
  base::diskQueue().async([self = shared_from_this()] { self->run(); });
}

void TLMIDIRecorderDisk::run() {
  std::optional<Change> change;
  {
    std::lock_guard lock(mutex_);
    // Cleared under the same lock that takes the change, so a write() arriving after it queues a
    // run of its own and no change is left behind.
    queued_ = false;
    change = std::move(pending_);
    // A moved-from optional still counts as filled; without the reset the next write() would merge
    // into the emptied change.
    pending_.reset();
  }
  if (!change) return;
  // The notes stay in the copy even if the write below fails, so the next one includes them.
  for (const MidiNoteEvent& n : change->notes) track_->addNote(n.beat, n.note);
  if (change->tempos) {
    // The list is the full tempo map, so the old events must go first.
    take_.tempoMap().clear();
    for (const MidiTempoEvent& t : *change->tempos) take_.addTempoEvent(t.beat, t.bpm);
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!StandardMidiFile::write(take_, &bytes, &error, 1, resolution_)) {
    // Tried again once the take changes.
    WRLLog::shared().Log_varlog(2, "save recording %s", error.c_str());
    return;
  }
  std::string name;
  const bool written = writeBytes(std::string(bytes.begin(), bytes.end()), &error, &name);
  std::function<void(const std::string&)> tell;
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    // Read before failed_ is overwritten: the handler is told of the first failure in a row, not
    // of each one. It is called after the lock is released, so it may ask for path() or failure().
    if (!written && !failed_) tell = failureHandler_;
    failed_ = !written;
    failure_ = written ? std::string() : userFailure(name, error);
    failure = failure_;
  }
  if (written) return;
  WRLLog::shared().Log_varlog(2, "save recording %s", error.c_str());
  if (tell) tell(failure);
}

bool TLMIDIRecorderDisk::writeBytes(const std::string& bytes, std::string* error, std::string* tried) {
  std::unique_lock lock(mutex_);
  const bool ours = claimed_;
  int at = index_;
  const std::string name = requested_;
  // Released for the file work, so that path() and write() on other threads do not wait for the
  // disk.
  lock.unlock();

  bool written = false;
  const auto slash = name.rfind('/');
  if (slash != std::string::npos && slash > 0) base::createDirectory(name.substr(0, slash), true);
  if (ours) {
    written = base::writeFileAtomically(candidateName(name, at), bytes, error);
  } else {
    // The first write claims a name no file has, so no older take is replaced.
    for (; at <= kMostNames; ++at) {
      bool exists = false;
      written = base::writeNewFileAtomically(candidateName(name, at), bytes, &exists, error);
      // Only a taken name moves on to the next; any other error ends the search. If "take.midi"
      // was taken since the forecast, the loop goes on to "take (2).midi".
      if (written || !exists) break;
    }
    if (at > kMostNames) *error = name + ": every free name is taken";
  }
  *tried = candidateName(name, std::min(at, kMostNames));
  // The claim and the index change on success only, so after a failed first write the next one
  // searches again from the same name.
  if (written) {
    lock.lock();
    claimed_ = true;
    index_ = at;
  }
  return written;
}
