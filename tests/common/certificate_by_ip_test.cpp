/*
 * Runs GetCertificateByIP against a sslbyip.dat written to a temporary folder of its own for each
 * test. A line holds an address pattern, three service digits in the order receiver, POP3, IMAP4,
 * then the certificate and key paths. The first line whose pattern fits decides the answer, and
 * the column argument picks which digit is returned.
 */
#include "common/net/certificate_by_ip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

class CertificateByIpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/sslXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void Write(std::string_view content) {
    // The temporary stream closes at the end of this statement, so the content is on file before a
    // lookup reads it. A second call replaces the first content.
    std::ofstream(fs::path(folder_) / "sslbyip.dat", std::ios::binary) << content;
  }
  std::string folder_;
};

TEST_F(CertificateByIpTest, FirstMatchingLineGivesTheServiceDigitAndFiles) {
  Write(
      "127.0.0.10,1,0,1,\"/etc/orvel/ten.pem\",\"/etc/orvel/ten.key\"\r\n"
      "127.0.0.11,0,1,0,/etc/orvel/eleven.pem,/etc/orvel/eleven.key\n"
      "10.1.*,1,1,1,/etc/orvel/net.pem,/etc/orvel/net.key\n"
      "192.168.0.0/16,1,0,0,/etc/orvel/lan.pem,/etc/orvel/lan.key\n"
      "fd00::/8,0,0,1,/etc/orvel/v6.pem,/etc/orvel/v6.key\n");
  const struct {
    const char* address;
    CertificateColumn column;
    int digit;
    const char* certificate;
    const char* key;
  } cases[] = {
      // Two local addresses of one machine with their own files.
      {"127.0.0.10", CertificateColumn::kReceiver, 1, "/etc/orvel/ten.pem", "/etc/orvel/ten.key"},
      {"127.0.0.11", CertificateColumn::kReceiver, 0, "/etc/orvel/eleven.pem", "/etc/orvel/eleven.key"},
      {"127.0.0.11", CertificateColumn::kPop3, 1, "/etc/orvel/eleven.pem", "/etc/orvel/eleven.key"},
      {"127.0.0.10", CertificateColumn::kImap4, 1, "/etc/orvel/ten.pem", "/etc/orvel/ten.key"},
      {"10.1.2.3", CertificateColumn::kPop3, 1, "/etc/orvel/net.pem", "/etc/orvel/net.key"},
      {"192.168.7.7", CertificateColumn::kReceiver, 1, "/etc/orvel/lan.pem", "/etc/orvel/lan.key"},
      {"fd00::5", CertificateColumn::kImap4, 1, "/etc/orvel/v6.pem", "/etc/orvel/v6.key"},
      {"127.0.0.12", CertificateColumn::kReceiver, 0, "", ""},
  };
  for (const auto& c : cases) {
    std::string certificate = "stale", key = "stale";
    EXPECT_EQ(GetCertificateByIP(c.address, c.column, certificate, key, folder_), c.digit) << c.address;
    EXPECT_EQ(certificate, c.certificate) << c.address;
    EXPECT_EQ(key, c.key) << c.address;
  }
}

// The first line fits but has no fields, so the result is 0 although the next line would give 1.
TEST_F(CertificateByIpTest, MatchingLineWithoutCommaEndsTheSearch) {
  Write(
      "127.0.0.*\n"
      "127.0.0.10,1,1,1,/later.pem,/later.key\n");
  std::string certificate, key;
  EXPECT_EQ(GetCertificateByIP("127.0.0.10", CertificateColumn::kReceiver, certificate, key, folder_), 0);
  EXPECT_EQ(certificate, "");
}

TEST_F(CertificateByIpTest, ShortOrMissingFieldsGiveEmptyFiles) {
  Write("127.0.0.10,1\n127.0.0.11,1,1,1,/only.pem\n");
  std::string certificate, key;
  // Only the receiver digit is present, so the absent IMAP4 field reads as 0.
  EXPECT_EQ(GetCertificateByIP("127.0.0.10", CertificateColumn::kImap4, certificate, key, folder_), 0);
  EXPECT_EQ(GetCertificateByIP("127.0.0.10", CertificateColumn::kReceiver, certificate, key, folder_), 1);
  EXPECT_EQ(certificate, "");
  EXPECT_EQ(GetCertificateByIP("127.0.0.11", CertificateColumn::kReceiver, certificate, key, folder_), 1);
  EXPECT_EQ(certificate, "/only.pem");
  EXPECT_EQ(key, "");
}

TEST_F(CertificateByIpTest, MissingFileOffersNothing) {
  std::string certificate = "x", key = "y";
  EXPECT_EQ(GetCertificateByIP("127.0.0.10", CertificateColumn::kReceiver, certificate, key, folder_), 0);
  EXPECT_EQ(certificate, "");
  EXPECT_EQ(key, "");
}

}  // namespace
}  // namespace orvel::common
