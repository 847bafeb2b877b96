/*
 * Makes owner-only folders and reads and writes small files whole, using plain POSIX calls. The
 * functions share no state and report failure through their return value, after closing the
 * descriptor they opened and, for a write, deleting the temporary file. A write shows under its
 * real name only at the final rename, so a reader gets the old contents or the new, not a mixture.
 */
#include "platform/secure/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/secure/Crypto.h"

namespace secure {
namespace {

bool fail(std::string* error, const std::string& path, int code) {
  if (error) *error = path + ": " + std::strerror(code);
  return false;
}

}  // namespace

bool makePrivateFolder(const std::string& path, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  struct stat st {};
  // This check also settles whether create_directories worked: a folder that could not be made
  // fails here.
  if (::lstat(path.c_str(), &st) != 0) return fail(error, path, errno);
  if (!S_ISDIR(st.st_mode)) return fail(error, path, ENOTDIR);
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return fail(error, path, errno);
  return true;
}

bool writePrivateFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temporary = path + ".tmp-" + toHex(randomBytes(8));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(error, path, errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink may overwrite errno.
      const int code = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(error, path, code);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the real name on
  // incomplete contents.
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(error, path, code);
  }
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return fail(error, path, code);
  }
  return true;
}

std::optional<std::string> readPrivateFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A file of exactly maxBytes is returned; one byte more gives none, not a shortened copy.
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace secure
