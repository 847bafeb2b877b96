#pragma once
// Only in test builds (platform_net_testing): every transfer goes to a server on
// 127.0.0.1 that presents a certificate of a test CA, whatever host the address
// names. Without a server set, test builds refuse every transfer, so no test can
// reach another address.

#include <chrono>
#include <string>

namespace net::testing {

void useLoopbackServer(int port, const std::string& caFile);
void clearLoopbackServer();
// Idle time-outs longer than this are shortened to it (zero: no cap).
void capIdleTimeout(std::chrono::milliseconds cap);

}  // namespace net::testing
