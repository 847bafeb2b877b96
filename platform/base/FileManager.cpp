#include "platform/base/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace base {
namespace {
void setError(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
}
}  // namespace

bool createDirectory(const std::string& path, bool intermediates, std::string* error) {
  std::error_code ec;
  if (intermediates) {
    std::filesystem::create_directories(path, ec);
  } else {
    std::filesystem::create_directory(path, ec);
  }
  if (ec) {
    if (error) *error = path + ": " + ec.message();
    return false;
  }
  if (!std::filesystem::is_directory(path, ec)) {
    if (error) *error = path + ": exists and is not a folder";
    return false;
  }
  return true;
}

unsigned currentUmask() {
  // Read, not set and restored: changing it for a moment would change it for
  // every other thread creating a file in that moment.
  std::string status;
  if (readRegularFile("/proc/self/status", 1 << 16, &status)) {
    const auto at = status.find("\nUmask:");
    if (at != std::string::npos) return static_cast<unsigned>(std::strtoul(status.c_str() + at + 7, nullptr, 8)) & 0777;
  }
  return 022;
}

// Flushes a folder's entries (a rename into it) to the disk.
bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

namespace {

// Where the temporary file goes: hidden, beside the file, so a folder listing
// never shows a half-written file under a name it would take for real.
std::string temporaryPattern(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".XXXXXX";
}

// Puts the finished temporary file in place: over an existing file, or only
// where none is (no file replaced, even by a racing writer).
int place(const char* temporary, const std::string& path, bool replace) {
  if (replace) return ::rename(temporary, path.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the exclusive rename: a hard link never replaces either.
  if (::link(temporary, path.c_str()) != 0) return errno;
  ::unlink(temporary);
  return 0;
}

bool writeAtomically(const std::string& path, std::string_view bytes, bool replace, bool* exists,
                     std::string* error) {
  if (exists) *exists = false;
  std::string pattern = temporaryPattern(path);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    setError(error, path, errno);
    return false;
  }
  // Every way out closes the descriptor; a failure also removes the temporary file.
  bool done = false;
  struct Cleanup {
    int& fd;
    const char* temporary;
    bool& done;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!done) ::unlink(temporary);
    }
  } cleanup{fd, name.data(), done};
  auto fail = [&](int code) {
    setError(error, path, code);
    return false;
  };
  // The file keeps the mode it had; a new one gets what the umask leaves of 0666.
  struct stat old {};
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    mode = 0666 & ~currentUmask();
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (const int placed = place(name.data(), path, replace); placed != 0) {
    if (exists) *exists = placed == EEXIST;
    return fail(placed);
  }
  done = true;
  const auto slash = path.rfind('/');
  syncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  return writeAtomically(path, bytes, true, nullptr, error);
}

bool writeNewFileAtomically(const std::string& path, std::string_view bytes, bool* exists, std::string* error) {
  return writeAtomically(path, bytes, false, exists, error);
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string* bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    setError(error, path, errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    setError(error, path, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = path + (S_ISDIR(st.st_mode) ? " is a folder, not a file" : " is not a regular file");
    return false;
  }
  auto tooLarge = [&] {
    if (error) *error = path + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
    return false;
  };
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge();
  std::string read;
  read.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  // The file may grow while it is read: read to its end, within the bound.
  for (;;) {
    if (have == read.size()) {
      if (read.size() > maxBytes) return tooLarge();
      read.resize(std::min(maxBytes + 1, std::max<std::size_t>(read.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd, read.data() + have, read.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, path, errno);
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > maxBytes) return tooLarge();
  read.resize(have);
  if (bytes) *bytes = std::move(read);
  return true;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace base
