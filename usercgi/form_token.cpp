/*
 * Makes and checks form tokens without storing anything per form: the token carries its own
 * expiry, and the check recomputes the digest from that expiry and the caller's login and set. The
 * key from LoadFormTokenKey must be the same for both steps, and so must the login and set
 * strings.
 */
#include "usercgi/form_token.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <system_error>

#include "common/accounts/secret_text.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/root/root.h"
#include "platform/text/hex_digit.h"

namespace orvel::usercgi {
namespace {

constexpr std::size_t kKeySize = 32;

std::string Digest(std::string_view key, std::string_view login, std::string_view set, std::int64_t expiry) {
  // Fields are separated by NUL, which none of them can hold.
  std::string data = std::to_string(expiry);
  data += '\0';
  data += login;
  // Without a separator, login "ab" with set "c" and login "a" with set "bc" would give the same
  // digest.
  data += '\0';
  data += set;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &length) == nullptr) {
    return {};
  }
  return platform::LowerHex(mac, length);
}

}  // namespace

std::filesystem::path FormTokenKeyPath() { return platform::RootPath() / "secret" / "usercgi-form.key"; }

std::optional<std::string> LoadFormTokenKey(const std::filesystem::path& key_file) {
  std::string key;
  // A file of another length than 32 bytes does not count as a key.
  if (platform::ReadFile(key_file, key) && key.size() == kKeySize) return key;

  std::error_code ec;
  const std::filesystem::path folder = key_file.parent_path();
  // True means the folder was made just now, so the mode of an existing folder is left alone.
  if (std::filesystem::create_directories(folder, ec)) {
    ::chmod(folder.c_str(), 0700);
  }
  unsigned char random[kKeySize];
  if (RAND_bytes(random, sizeof random) != 1) return std::nullopt;
  platform::AtomicFile file;
  if (file.Open(key_file, 0600) && file.Write(random, sizeof random) && file.Commit(false)) {
    return std::string(reinterpret_cast<const char*>(random), sizeof random);
  }
  // Another run made it first: take that one.
  if (platform::ReadFile(key_file, key) && key.size() == kKeySize) return key;
  return std::nullopt;
}

std::string MakeFormToken(std::string_view key, std::string_view login, std::string_view set,
                          std::int64_t now) {
  const std::int64_t expiry = now + kFormTokenLifetime;
  const std::string digest = Digest(key, login, set, expiry);
  if (digest.empty()) return {};
  return std::to_string(expiry) + "-" + digest;
}

bool CheckFormToken(std::string_view key, std::string_view token, std::string_view login,
                    std::string_view set, std::int64_t now) {
  if (key.empty()) return false;
  const std::size_t dash = token.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 19) return false;
  std::int64_t expiry = 0;
  for (char c : token.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    expiry = expiry * 10 + (c - '0');
  }
  // With now = 1000, expiries from 1000 to 29800 pass; a later one cannot come from MakeFormToken
  // at this time.
  if (expiry < now || expiry > now + kFormTokenLifetime) return false;
  const std::string expected = Digest(key, login, set, expiry);
  // A failed digest is empty and would equal the empty rest of a token such as "1000-", hence the
  // first test.
  return !expected.empty() && common::SecretEqual(token.substr(dash + 1), expected);
}

}  // namespace orvel::usercgi
