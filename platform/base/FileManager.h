#pragma once
// File operations the program needs, with the error text the user may be shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Makes the folder, with every missing parent when `intermediates` is set.
// An existing folder is success. On failure `error` says why.
bool createDirectory(const std::string& path, bool intermediates, std::string* error = nullptr);

// Writes `bytes` to a temporary file in the same folder, flushes it, then renames
// it over `path` and flushes the folder: a reader sees the old file or the new
// one, never half of one, and after a crash the new one is there. The file keeps
// the mode of the one it replaces; a new file follows the umask.
// The temporary file is hidden (".name.XXXXXX"), so a folder listing never
// takes it for a finished file.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// The same, but a file already at `path` is never replaced, not even one that a
// racing writer puts there meanwhile: then it fails with `exists` set.
bool writeNewFileAtomically(const std::string& path, std::string_view bytes, bool* exists,
                            std::string* error = nullptr);

// Reads a whole regular file of at most `maxBytes` into `bytes`. The file is
// opened without blocking, so a FIFO, a device or a socket under the name is
// refused at once instead of hanging the caller; so is a folder. On failure
// `error` names the path and the cause.
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string* bytes, std::string* error = nullptr);

// The process's file-creation mask, read without changing it.
unsigned currentUmask();

// Flushes the folder's entries (renames into it) to the disk.
bool syncFolder(const std::string& folder);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

}  // namespace base
