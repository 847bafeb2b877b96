#pragma once
// One take of the takes list: a Standard MIDI File of the recordings folder
// with its date, length and note count. A plain value; any thread.

#include <chrono>
#include <cstdint>
#include <string>

struct TLRecording {
  using Date = std::chrono::system_clock::time_point;
  // A file without a modification date sorts as the oldest.
  static constexpr Date kDistantPast = Date::min();

  bool current = false;  // the take being recorded in this launch
  std::string url;       // the file's path
  std::string name;      // the file name with its extension
  Date date = kDistantPast;
  double duration = 0;  // seconds from the first note's start to the latest note end
  std::uint64_t notes = 0;  // notes with velocity above 0
  std::uint64_t size = 0;   // bytes
  Date modified = kDistantPast;  // as read at scan time (the same as `date`)

  // The date in the user's locale: medium date, short time, with recent days
  // named ("Today", "Yesterday"). Any thread.
  std::string tl_title() const;
  TLRecording tl_copy_marking_current(bool current) const;
};
