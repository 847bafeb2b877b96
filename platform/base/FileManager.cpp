#include "platform/base/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    setError(error, path, errno);
    return false;
  }
  fchmod(fd, 0644);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      ::unlink(name.data());
      setError(error, path, code);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int code = errno;
    ::unlink(name.data());
    setError(error, path, code);
    return false;
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(name.data());
    setError(error, path, code);
    return false;
  }
  return true;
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
