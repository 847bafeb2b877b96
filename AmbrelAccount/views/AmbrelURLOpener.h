#pragma once
// Hands an address to the user's browser, for the views' links (privacy page,
// account management, the other apps). Only https addresses are opened: the
// server supplies most of them. Main thread.

#include <functional>
#include <string>

namespace AmbrelURLOpener {
// False, and nothing opened, for an address that is not https.
bool open(const std::string& url);
// Tests see what would have been opened; none restores the browser.
void setHandler(std::function<void(const std::string&)> handler);
}  // namespace AmbrelURLOpener
