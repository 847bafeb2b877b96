#pragma once
// Writes a file's latest contents on the disk queue, a moment after the first
// change of a burst, so a burst of changes (a window dragged, a slider moved)
// costs one write and the caller never waits for the disk. Safe from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace base {

class DeferredFileWriter {
 public:
  struct Options {
    // Missing parent folders are made.
    bool createFolder = true;
    // How long a burst may go on before its write.
    std::chrono::milliseconds settle{200};
    // Told, on the disk queue, why a write did not reach the disk.
    std::function<void(const std::string& error)> failed;
  };
  DeferredFileWriter(std::string path, Options options);
  explicit DeferredFileWriter(std::string path) : DeferredFileWriter(std::move(path), Options{}) {}
  // Writes what is still pending.
  ~DeferredFileWriter();
  DeferredFileWriter(const DeferredFileWriter&) = delete;
  DeferredFileWriter& operator=(const DeferredFileWriter&) = delete;

  // These bytes replace whatever is pending; returns at once.
  void write(std::string bytes);
  // Returns once the latest bytes are on disk, writing them again when the last
  // write failed; true when they are there (or nothing was ever written).
  bool flush(std::string* error = nullptr);
  // How many times the file was written.
  std::size_t writes() const;

  // Flushes every writer that exists (at quit).
  static void flushAll();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace base
