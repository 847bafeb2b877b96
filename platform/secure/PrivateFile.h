#pragma once
// Files only their owner may read: folders mode 0700, files mode 0600, written
// whole or not at all.

#include <optional>
#include <string>

namespace secure {

// Makes the folder (with its parents) and sets it to mode 0700. Refuses a
// symbolic link in its place.
bool makePrivateFolder(const std::string& path, std::string* error = nullptr);
// Writes to a new temporary file beside `path` (created exclusively, never
// through a symbolic link, mode 0600), flushes it, then renames it over `path`.
bool writePrivateFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);
// The file's bytes; none when it is missing, unreadable, or a symbolic link.
std::optional<std::string> readPrivateFile(const std::string& path, std::size_t maxBytes = 1 << 20);

}  // namespace secure
