#pragma once
// The temporary folder a test process runs in; HOME and every XDG_* variable
// point inside it (set up by the tests' main before any test runs).

#include <string>

namespace testsupport {

// Makes the process's temporary root folder and points HOME, the XDG
// folders and the language inside it; false when it could not be made.
bool makeHermeticRoot();
// The process's temporary root folder.
const std::string& testRoot();
// A new, empty folder inside the root.
std::string makeTempFolder(const std::string& hint = "tmp");
// Writes a file (and its parent folders) with the given bytes.
void writeTextFile(const std::string& path, const std::string& bytes);
std::string readTextFile(const std::string& path);

}  // namespace testsupport
