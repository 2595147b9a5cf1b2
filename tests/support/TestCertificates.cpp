/*
 * Makes certificates by running the openssl command through the shell. The first form lets openssl
 * req sign at once, valid for two days from now; the second makes a request and has openssl ca
 * sign it with the same key, which allows chosen dates. Both set the paths in out before openssl
 * runs, so they are filled in even on failure.
 */
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <fstream>

namespace movara::testing {

bool MakeTestCertificate(const std::filesystem::path& directory, const std::string& name, const std::string& altNames,
                         TestCertificate& out) {
  out.certificate = (directory / (name + ".pem")).string();
  out.key = (directory / (name + ".key")).string();
  // The name stands unquoted in the command and must be one plain word; paths and altNames stand
  // in single quotes and must not contain any.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" + name +
      " -addext 'subjectAltName=" + altNames + "' -keyout '" + out.key + "' -out '" + out.certificate +
      "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

namespace {

// openssl's form of a moment: YYYYMMDDHHMMSSZ.
std::string OpensslTime(std::time_t when) {
  std::tm utc{};
  // The trailing Z means UTC, so local time would shift the dates. A time of 0 gives
  // 19700101000000Z.
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
  return text;
}

}  // namespace

bool MakeTestCertificate(const std::filesystem::path& directory, const std::string& name, const std::string& altNames,
                         std::time_t notBefore, std::time_t notAfter, TestCertificate& out) {
  // openssl ca signs with chosen dates; it keeps its books in a folder.
  const std::filesystem::path books = directory / (name + "-ca");
  std::error_code ec;
  std::filesystem::create_directories(books, ec);
  if (ec) return false;
  // openssl ca wants its index file to exist, even if empty. Opening truncates it, so a second
  // call with the same name starts with fresh books.
  std::ofstream(books / "index.txt").close();
  std::ofstream(books / "serial") << "01\n";
  // copy_extensions carries the subjectAltName from the request into the certificate; without it
  // the names would be lost.
  std::ofstream(books / "ca.cnf") << "[ca]\ndefault_ca = books\n[books]\ndatabase = " << (books / "index.txt").string()
                                  << "\nnew_certs_dir = " << books.string() << "\nserial = " << (books / "serial").string()
                                  << "\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\nunique_subject = no\n"
                                     "[any]\ncommonName = supplied\n";
  out.certificate = (directory / (name + ".pem")).string();
  out.key = (directory / (name + ".key")).string();
  const std::string request = (books / "request.csr").string();
  // Signing runs only if the request was made. With -selfsign and the request's own key the
  // certificate is its own issuer, and -batch keeps openssl from asking for confirmation.
  const std::string command =
      "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name +
      " -addext 'subjectAltName=" + altNames + "' -keyout '" + out.key + "' -out '" + request +
      "' >/dev/null 2>&1 && openssl ca -batch -notext -selfsign -config '" + (books / "ca.cnf").string() +
      "' -keyfile '" + out.key + "' -in '" + request + "' -out '" + out.certificate + "' -startdate " +
      OpensslTime(notBefore) + " -enddate " + OpensslTime(notAfter) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace movara::testing
