#pragma once
// Lookup of the application's resources: $TOLVANE_RESOURCES when set, else the
// source tree's resources/ for a build-tree binary, else the installed share/tolvane.

#include <optional>
#include <string>

namespace base {

// The folder that holds the resources, or none when no candidate exists.
std::optional<std::string> resourceFolder();

// The path of resource NAME.TYPE (in `subfolder` when given), or none when absent.
std::optional<std::string> resourcePath(const std::string& name, const std::string& type,
                                        const std::string& subfolder = {});

}  // namespace base
