#pragma once
// The takes list: every Standard MIDI File of the recordings folder that holds
// at least one sounding note, newest first, with the take being recorded now
// marked. Scans run on the list's own serial queue, one at a time; a file is
// read again only when its size or modification date changed. The owner hears
// on the main queue when what it shows (names, note counts, lengths to a
// tenth of a second, the current mark or the order) changed.
//
// Main thread, except where said. The list must outlive nothing it started:
// destroying it waits for a scan under way, and a result that arrives after it
// is gone is dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/TLRecording.h"
#include "platform/base/SerialQueue.h"

class TLRecordingList {
 public:
  using Changed = std::function<void(const std::vector<TLRecording>&)>;

  explicit TLRecordingList(std::string folder);
  ~TLRecordingList();
  TLRecordingList(const TLRecordingList&) = delete;
  TLRecordingList& operator=(const TLRecordingList&) = delete;

  // Rescans in the background. While a scan is under way any number of
  // reloads cause exactly one more scan after it.
  void tl_reload();
  const std::vector<TLRecording>& recordings() const { return recordings_; }
  // The first entry of that name, or none (also for an empty name).
  std::optional<TLRecording> tl_recording_named(const std::string& name) const;

  const std::string& currentFileName() const { return currentFileName_; }
  void setCurrentFileName(std::string name) { currentFileName_ = std::move(name); }
  void setTl_changed(Changed changed) { tl_changed_ = std::move(changed); }
  const std::string& folder() const { return folder_; }
  // A scan is under way (its result not delivered yet).
  bool reloadPending() const { return reloadPending_; }

  // "m:ss" below an hour, else "h:mm:ss", of the seconds rounded to the
  // nearest whole second (negative and non-finite count as 0). Any thread.
  static std::string tl_time_string(double seconds);
  // One text per entry, in order: name, note count, length to a tenth of a
  // second and the current mark. Any thread.
  static std::vector<std::string> tl_signature(const std::vector<TLRecording>& list);
  // Whether the two lists' signatures are equal, without making them. Any thread.
  static bool tl_same_signature(const std::vector<TLRecording>& a, const std::vector<TLRecording>& b);

  // Scans finished and files parsed since the list was made. Any thread.
  std::uint64_t scanCount() const { return scans_.load(); }
  std::uint64_t readCount() const { return reads_.load(); }

 private:
  struct Stamp {
    std::uint64_t size = 0;
    TLRecording::Date modified;
    bool operator==(const Stamp&) const = default;
  };
  // The list's queue only.
  std::vector<TLRecording> tl_scan_current(const std::string& folder, const std::string& currentName);
  // None for a file that cannot be read or is empty; when it is no take that
  // can be read, `error` also says why.
  std::optional<TLRecording> tl_read_name_size_modified(const std::string& path, const std::string& name,
                                                        std::uint64_t size, TLRecording::Date date, std::string* error);
  void sortNewestFirst(std::vector<TLRecording>& list);

  // Main thread.
  const std::string folder_;
  std::string currentFileName_;
  std::vector<TLRecording> recordings_;
  Changed tl_changed_;
  bool reloadPending_ = false;
  bool reloadAgain_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // The list's queue.
  // The entries of the last scan, those without notes too, each with the
  // scan that last saw its file.
  struct Cached {
    TLRecording entry;
    std::uint64_t scan = 0;
  };
  // Looked up by the names the folder listing gives, without copying them.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, Cached, NameHash, std::equal_to<>> cache_;
  std::uint64_t scanMark_ = 0;
  // Files that could not be read, by name, with the size and date they had:
  // each is logged once and read again only when it changes.
  std::map<std::string, Stamp, std::less<>> unreadable_;
  struct Collator;
  std::unique_ptr<Collator> collator_;

  std::atomic<std::uint64_t> scans_{0}, reads_{0};
  // Last: destroyed first, so a scan under way ends before the state it uses.
  base::SerialQueue queue_{"com.zezev.tlm.recordings", base::Priority::Utility};
};
