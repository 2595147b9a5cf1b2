#pragma once
// Throwaway TLS certificates for tests, made with the openssl command.

#include <ctime>
#include <filesystem>
#include <string>

namespace movara::testing {

struct TestCertificate {
  std::string certificate;  // PEM file; self-signed, so it is its own CA
  std::string key;          // PEM file of its private key
};

// A self-signed P-256 certificate valid for `altNames` (subjectAltName
// entries such as "DNS:localhost" or "IP:127.0.0.1"), written into
// `directory` as NAME.pem and NAME.key. False when openssl fails.
bool MakeTestCertificate(const std::filesystem::path& directory, const std::string& name, const std::string& altNames,
                         TestCertificate& out);

// The same, valid from `notBefore` to `notAfter` (either may lie in the
// past or the future).
bool MakeTestCertificate(const std::filesystem::path& directory, const std::string& name, const std::string& altNames,
                         std::time_t notBefore, std::time_t notAfter, TestCertificate& out);

}  // namespace movara::testing
