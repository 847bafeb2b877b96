#pragma once
// TLS material made at test time with the openssl tool: a CA, a server
// certificate it signed for 127.0.0.1 and the given host name, and a second,
// self-signed certificate for the same names that no client trusts.

#include <string>

namespace testsupport {

struct TestCertificates {
  std::string caFile;
  std::string serverCert;
  std::string serverKey;
  std::string untrustedCert;
  std::string untrustedKey;
};

// Made once per process in the test's temporary root; fails the process loudly
// when openssl is missing.
const TestCertificates& testCertificates(const std::string& host);

}  // namespace testsupport
