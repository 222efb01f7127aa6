// The TLS server context from the settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <thread>

#include "common/net/tls_context.h"
#include "platform/files/file_stamp.h"
#include "tests/fixtures/test_certificate.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::common;

namespace {

// Checks how stored option bits become OpenSSL exclusion flags, and how server contexts are built
// and shared. Certificates are written to a scratch folder by a helper that also waits for the
// clock to move on, because the sharing test later replaces those files and needs the change to be
// noticeable. Creation is tested first on its own with bad settings, then through the shared
// lookup, where results are compared by address.
TEST(TlsContext, SecureLayOptionBits) {
  // The low five bits each exclude one protocol, so 3 = 1 + 2 gives SSLv2 and SSLv3. The row
  // 0xffffffe0 has just the bits above them set and must give 0.
  struct Case {
    DWORD option;
    std::uint64_t mask;
  } cases[] = {
      {0, 0},
      {1, SSL_OP_NO_SSLv2},
      {3, SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3},
      {4, SSL_OP_NO_TLSv1},
      {8, SSL_OP_NO_TLSv1_1},
      {16, SSL_OP_NO_TLSv1_2},
      {31, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2},
      {0xffffffe0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TlsOptionMask(c.option), c.mask) << c.option;
  // TLS 1.3 is never excluded.
  EXPECT_EQ(TlsOptionMask(0xffffffff) & SSL_OP_NO_TLSv1_3, 0u);
}

// Two certificates with their keys: in `folder` and in its sub-folder "two",
// both older than the clock tick in which the test goes on.
bool WriteTwoCertificates(const std::filesystem::path& folder, test::TestCertificate& one,
                          test::TestCertificate& two) {
  std::filesystem::create_directory(folder / "two");
  if (!test::WriteTestCertificate(folder, one) || !test::WriteTestCertificate(folder / "two", two)) {
    return false;
  }
  struct stat st {};
  // This key belongs to the pair written last, so its time stamp decides how long to wait.
  if (::stat(two.key_file.c_str(), &st) != 0) return false;
  timespec now{};
  // Files written within one tick of the coarse clock can carry equal time stamps. Leaving the
  // loop early could make a later replacement look unchanged.
  do {
    std::this_thread::yield();
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  } while (!platform::SettledBefore(st, now));
  return true;
}

TEST(TlsContext, ContextNeedsMatchingCertificateAndKey) {
  test::ScratchRoot root;
  test::TestCertificate one, two;
  ASSERT_TRUE(WriteTwoCertificates(root.path(), one, two));

  TlsServerSettings settings;
  settings.options = TlsOptionMask(3);
  settings.certificate_file = one.certificate_file;
  settings.private_key_file = one.key_file;
  std::string error;
  SslCtxPtr ctx = CreateTlsServerContext(settings, &error);
  ASSERT_TRUE(ctx) << error;
  EXPECT_EQ(SSL_CTX_get_options(ctx.get()) & (SSL_OP_NO_SSLv3), SSL_OP_NO_SSLv3);

  struct Case {
    std::string certificate, key, cipher_list, failed_step;
  } cases[] = {
      {"", one.key_file, "", "certificate"},
      {one.certificate_file, "", "", "private key"},
      {root.path() / "missing.pem", one.key_file, "", "certificate"},
      {one.certificate_file, two.key_file, "", "private key"},
      {one.certificate_file, one.key_file, "NO-SUCH-CIPHER", "cipher list"},
  };
  // The settings object is reused, so each row sets all three fields again. Clearing the error
  // keeps the text of one row from satisfying the next.
  for (const Case& c : cases) {
    settings.certificate_file = c.certificate;
    settings.private_key_file = c.key;
    settings.cipher_list = c.cipher_list;
    error.clear();
    EXPECT_FALSE(CreateTlsServerContext(settings, &error)) << c.failed_step;
    EXPECT_TRUE(error.starts_with(c.failed_step)) << error;
  }
}

// Connections with the same settings share one context, until the
// certificate or key on disk is replaced.
TEST(TlsContext, SharedContextFollowsTheFilesOnDisk) {
  test::ScratchRoot root;
  test::TestCertificate one, two;
  ASSERT_TRUE(WriteTwoCertificates(root.path(), one, two));
  TlsServerSettings settings;
  settings.certificate_file = one.certificate_file;
  settings.private_key_file = one.key_file;
  std::string error;
  SslCtxPtr first = SharedTlsServerContext(settings, &error);
  ASSERT_TRUE(first) << error;
  SslCtxPtr again = SharedTlsServerContext(settings, &error);
  EXPECT_EQ(first.get(), again.get());
  settings.options = TlsOptionMask(4);
  SslCtxPtr other_options = SharedTlsServerContext(settings, &error);
  ASSERT_TRUE(other_options) << error;
  EXPECT_NE(other_options.get(), first.get());
  // Back to the first options, so that a different context below can come from the files alone.
  settings.options = 0;

  // The pair replaced by another one under the same names.
  std::filesystem::copy_file(two.certificate_file, one.certificate_file,
                             std::filesystem::copy_options::overwrite_existing);
  // Both files are replaced before the next lookup; a new certificate beside the old key would
  // fail at the "private key" step.
  std::filesystem::copy_file(two.key_file, one.key_file, std::filesystem::copy_options::overwrite_existing);
  SslCtxPtr renewed = SharedTlsServerContext(settings, &error);
  ASSERT_TRUE(renewed) << error;
  EXPECT_NE(renewed.get(), first.get());
  // Both pointers are borrowed from their contexts and must not be freed. The old context still
  // holds its old certificate after the replacement.
  X509* old_cert = SSL_CTX_get0_certificate(first.get());
  X509* new_cert = SSL_CTX_get0_certificate(renewed.get());
  ASSERT_NE(old_cert, nullptr);
  ASSERT_NE(new_cert, nullptr);
  EXPECT_NE(X509_cmp(old_cert, new_cert), 0);

  // A missing key fails as before.
  settings.private_key_file = (root.path() / "none.pem").string();
  EXPECT_FALSE(SharedTlsServerContext(settings, &error));
  EXPECT_TRUE(error.starts_with("private key")) << error;
}

}  // namespace
