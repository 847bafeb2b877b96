/*
 * Scans the recordings folder in the background and hands the sorted takes to the main queue.
 * tl_reload starts a scan, in which tl_scan_current takes unchanged files from the cache, has the
 * others parsed, and sorts the outcome. Back on the main queue the result replaces recordings_,
 * and the owner is called if tl_same_signature finds a difference. No lock is needed, since the
 * cache, the unreadable files and the collator are used on the serial queue, and the list and its
 * reload flags on the main thread.
 */
#include "engine/TLRecordingList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/TLTimelineNotes.h"
#include "engine/TLUserLocale.h"
#include "platform/base/FileManager.h"
#include "platform/base/MainQueue.h"
#include "platform/midikit/MidiSequence.h"
#include "wrenlow/WRLLog.h"

// A Collator whose icu is null records that creation failed; sortNewestFirst then compares names
// by bytes and does not try again.
struct TLRecordingList::Collator {
  std::unique_ptr<icu::Collator> icu;
};

namespace {

// Judges by what follows the last dot, ignoring case: "a.MID" passes, "a.mid.bak" does not. The
// wanted extension must be given in lower case.
bool isTakeName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  auto is = [&](std::string_view wanted) {
    return extension.size() == wanted.size() &&
           std::equal(extension.begin(), extension.end(), wanted.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  return is("midi") || is("mid");
}

// The part below a second is kept, so that a file rewritten at the same size within one second can
// still be told from its cached entry.
TLRecording::Date dateOf(const struct stat& st) {
  return TLRecording::Date(std::chrono::duration_cast<TLRecording::Date::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

TLRecordingList::TLRecordingList(std::string folder) : folder_(std::move(folder)) {}

// Expires the weak pointers first, so a result already waiting on the main queue returns without
// touching the list. This relies on destruction on the main thread, where the result checks them.
TLRecordingList::~TLRecordingList() { alive_.reset(); }

void TLRecordingList::tl_reload() {
  // Three calls during one scan set the same flag three times and so lead to a single further
  // scan, which picks up the name current at that time.
  if (reloadPending_) {
    reloadAgain_ = true;
    return;
  }
  reloadPending_ = true;
  std::weak_ptr<bool> alive = alive_;
  // Folder and name are copied here on the main thread, because setCurrentFileName may change the
  // name while the scan runs.
  queue_.async([this, alive, folder = folder_, name = currentFileName_] {
    auto result = tl_scan_current(folder, name);
    ++scans_;
    base::MainQueue::shared().async([this, alive, result = std::move(result)]() mutable {
      if (alive.expired()) return;
      const bool changed = !tl_same_signature(result, recordings_);
      // Replaced even when the signature is equal, since dates, sizes or lengths may differ in
      // ways it does not show.
      recordings_ = std::move(result);
      // Cleared before the callback, so that a tl_reload made from inside it starts a scan at
      // once.
      reloadPending_ = false;
      if (changed && tl_changed_) {
        tl_changed_(recordings_);
        if (alive.expired()) return;  // the owner let go of the list in its callback
      }
      if (reloadAgain_) {
        reloadAgain_ = false;
        tl_reload();
      }
    });
  });
}

std::optional<TLRecording> TLRecordingList::tl_recording_named(const std::string& name) const {
  if (name.empty()) return std::nullopt;
  for (const auto& recording : recordings_)
    if (recording.name == name) return recording;
  return std::nullopt;
}

// Rounds before splitting into units, so 59.6 reads "1:00" and not "0:60"; 3725 reads "1:02:05".
std::string TLRecordingList::tl_time_string(double seconds) {
  // Beyond a few million years nothing reads sensibly; keep the conversion defined.
  const double rounded = std::isfinite(seconds) && seconds > 0 ? std::round(std::min(seconds, 1e15)) : 0;
  const auto total = static_cast<long>(rounded);
  char text[48];
  if (total < 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

// A current take "a.mid" with 12 notes and 3.46 s gives "a.mid|12|3.5|1".
std::vector<std::string> TLRecordingList::tl_signature(const std::vector<TLRecording>& list) {
  std::vector<std::string> signature;
  signature.reserve(list.size());
  for (const auto& r : list) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "|%lu|%.1f|%d", static_cast<unsigned long>(r.notes), r.duration, r.current ? 1 : 0);
    signature.push_back(r.name + tail);
  }
  return signature;
}

// Compares position by position, so a changed order counts as a difference. Lengths are compared
// as printed to agree with tl_signature: 3.41 and 3.44 both read 3.4 and count as equal.
bool TLRecordingList::tl_same_signature(const std::vector<TLRecording>& a, const std::vector<TLRecording>& b) {
  if (a.size() != b.size()) return false;
  auto tenths = [](double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return std::string(text);
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const TLRecording &x = a[i], &y = b[i];
    if (x.name != y.name || x.notes != y.notes || x.current != y.current) return false;
    // Equal lengths print alike; only different ones need printing.
    if (x.duration != y.duration && tenths(x.duration) != tenths(y.duration)) return false;
  }
  return true;
}

std::vector<TLRecording> TLRecordingList::tl_scan_current(const std::string& folder, const std::string& currentName) {
  DIR* dir = ::opendir(folder.c_str());
  // The cache is left as it was, so once the folder can be opened again its unchanged files need
  // no new read.
  if (!dir) {
    WRLLog::shared().Log_varlog(2, "recordings folder %s: %s", folder.c_str(), std::strerror(errno));
    return {};
  }
  // Entries not seen in this scan (files gone) leave the cache at its end.
  const std::uint64_t scan = ++scanMark_;
  // Built anew in each scan, so files that are gone, changed or readable again drop out when it
  // replaces unreadable_.
  std::map<std::string, Stamp, std::less<>> unreadable;
  std::vector<TLRecording> list;
  list.reserve(cache_.size());
  const int fd = ::dirfd(dir);
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name.empty() || name[0] == '.' || !isTakeName(name)) continue;
    // A link is not a take: only regular files of the folder itself are read.
    struct stat st {};
    if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const Stamp stamp{static_cast<std::uint64_t>(st.st_size), dateOf(st)};

    const auto cached = cache_.find(name);
    if (cached != cache_.end() && cached->second.entry.size == stamp.size &&
        cached->second.entry.modified == stamp.modified) {
      cached->second.scan = scan;
      const TLRecording& entry = cached->second.entry;
      // Files without notes stay in the cache, which saves parsing them again, but are not listed.
      // The mark goes on a copy because the current name can differ at the next scan.
      if (entry.notes > 0) list.push_back(entry.tl_copy_marking_current(name == currentName));
      continue;
    }
    const std::string named(name);
    std::optional<TLRecording> entry;
    const auto known = unreadable_.find(name);
    if (known != unreadable_.end() && known->second == stamp) {
      unreadable[named] = stamp;  // logged when it was read; unchanged since
    } else {
      std::string error;
      entry = tl_read_name_size_modified(folder + "/" + named, named, stamp.size, stamp.modified, &error);
      // An empty error means the file could not be read or had no bytes. It is not remembered, so
      // the next scan tries it again.
      if (!entry && !error.empty()) {
        WRLLog::shared().Log_varlog(2, "recording %s not readable: %s", named.c_str(), error.c_str());
        unreadable[named] = stamp;
      }
    }
    // A file that was readable before and is not now keeps its old entry.
    if (!entry && cached != cache_.end()) entry = cached->second.entry;
    if (!entry) continue;
    if (entry->notes > 0) list.push_back(entry->tl_copy_marking_current(name == currentName));
    // An old entry kept for an unreadable file retains its old size and date. The cache test
    // therefore fails again next time, and the file is read once more unless unreadable_ holds its
    // new stamp.
    if (cached != cache_.end()) cached->second = {std::move(*entry), scan};
    else cache_.emplace(named, Cached{std::move(*entry), scan});
  }
  ::closedir(dir);
  std::erase_if(cache_, [scan](const auto& item) { return item.second.scan != scan; });
  unreadable_ = std::move(unreadable);
  sortNewestFirst(list);
  return list;
}

std::optional<TLRecording> TLRecordingList::tl_read_name_size_modified(const std::string& path, const std::string& name,
                                                                       std::uint64_t size, TLRecording::Date date,
                                                                       std::string* error) {
  if (size > MidiSequence::kMaxFileBytes) {
    *error = "larger than " + std::to_string(MidiSequence::kMaxFileBytes) + " bytes";
    return std::nullopt;
  }
  std::string bytes;
  // The limit is passed again because the file may have grown since its size was taken.
  if (!base::readRegularFile(path, MidiSequence::kMaxFileBytes, &bytes) || bytes.empty()) return std::nullopt;
  ++reads_;
  std::string parseError;
  const auto sequence = MidiSequence::sequenceWithData(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &parseError);
  if (!sequence) {
    *error = parseError.empty() ? "not a Standard MIDI File" : parseError;
    return std::nullopt;
  }
  const TLRecordingScan span = TLRecordingScanNotes(*sequence);
  TLRecording entry;
  entry.url = path;
  entry.name = name;
  entry.date = date;
  entry.modified = date;
  // Size and date come from the folder scan, not from the bytes read, so a file that changed in
  // between shows a different stamp next time and is read again.
  entry.size = size;
  entry.notes = span.count;
  // Silence before the first note is not counted: a first note at 2 s and a last end at 14.5 s
  // give 12.5 s.
  if (span.count > 0)
    entry.duration =
        std::max(TLRecordingSeconds(*sequence, span.lastBeat) - TLRecordingSeconds(*sequence, span.firstBeat), 0.0);
  return entry;
}

void TLRecordingList::sortNewestFirst(std::vector<TLRecording>& list) {
  if (!collator_) {
    collator_ = std::make_unique<Collator>();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tl_user_locale_tag(TLLocaleCategory::Collate), status);
    // A failed tag must not carry over, or ICU would refuse to create the collator.
    status = U_ZERO_ERROR;
    collator_->icu.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) collator_->icu.reset();
    // Digit runs compare as numbers: session_10 after session_9.
    if (collator_->icu) collator_->icu->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }
  icu::Collator* collator = collator_->icu.get();
  // Names decide between equal dates, also in descending order, so session_10 comes before
  // session_9. The byte comparison at the end separates names the collator holds equal; without it
  // their order could vary from scan to scan and be reported as a change.
  std::sort(list.begin(), list.end(), [collator](const TLRecording& a, const TLRecording& b) {
    if (a.date != b.date) return a.date > b.date;
    if (collator) {
      UErrorCode status = U_ZERO_ERROR;
      const auto order = collator->compareUTF8(a.name, b.name, status);
      if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_GREATER;
    }
    return a.name > b.name;
  });
}
