/*
 * Keeps a secret in a file and uses it to key hex digests. The read comes first; only when nothing
 * stands at the path is a file made, and it is then read back, so a program that lost the race to
 * link returns the winner's bytes and not its own.
 */
#include "common/accounts/installation_secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/accounts/secret_text.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/text/hex_digit.h"

namespace orvel::common {

namespace {

namespace fs = std::filesystem;

bool ReadSecret(const fs::path& file, std::string& secret) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // The checks use the open descriptor, so they apply to the same file that is read. A mode of
  // 0640 leaves 040 under the mask and fails; 0600 leaves 0.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
            st.st_size == static_cast<off_t>(kInstallationSecretSize);
  std::string bytes(kInstallationSecretSize, '\0');
  ok = ok && ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!ok) {
    WipeSecret(bytes);
    return false;
  }
  secret = std::move(bytes);
  return true;
}

bool MakeSecret(const fs::path& file) {
  std::string bytes(kInstallationSecretSize, '\0');
  SecretWipe wipe(bytes);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
    return false;
  fs::path temp;
  const int fd = platform::CreateExclusiveTemp(file.parent_path(), temp, platform::kTempPrefix, 0600);
  if (fd < 0) return false;
  // The bytes are synced before the link gives them their final name, so a crash cannot leave that
  // name on a half-written secret.
  bool ok = ::fchmod(fd, 0600) == 0 && platform::WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // The first program to link its file wins; the others read that one.
  ok = ok && (::link(temp.c_str(), file.c_str()) == 0 || errno == EEXIST);
  ::unlink(temp.c_str());
  return ok && platform::SyncFolder(file.parent_path());
}

}  // namespace

bool InstallationSecret(const fs::path& file, std::string& secret) {
  if (ReadSecret(file, secret)) return true;
  std::error_code ec;
  // Whatever already stands there, even a dangling link, is left alone and reported as a failure.
  if (fs::exists(fs::symlink_status(file, ec))) return false;
  return MakeSecret(file) && ReadSecret(file, secret);
}

std::string SecretDigest(const std::string& secret, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length) == nullptr)
    return {};
  return platform::LowerHex(digest, length);
}

}  // namespace orvel::common
