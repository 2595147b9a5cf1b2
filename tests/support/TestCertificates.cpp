#include "tests/support/TestCertificates.h"

#include <cstdlib>

namespace movara::testing {

bool MakeTestCertificate(const std::filesystem::path& directory, const std::string& name, const std::string& altNames,
                         TestCertificate& out) {
  out.certificate = (directory / (name + ".pem")).string();
  out.key = (directory / (name + ".key")).string();
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" + name +
      " -addext 'subjectAltName=" + altNames + "' -keyout '" + out.key + "' -out '" + out.certificate +
      "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace movara::testing
