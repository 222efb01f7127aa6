/*
 * Caches account look-ups as small files, one per account and kind, and guards them with a lock
 * per account. An account becomes an entry name, the name and kind become a path, and writers
 * publish the whole file there while holding the lock. Freshness comes from the file's
 * modification time alone. A thread may take the same lock repeatedly, so a caller can hold it
 * over several calls. CountIDCashList and ReadIDCashList give back one level of the lock their
 * caller took, whereas GetIDCashList, SetIDCashList and AddIDCashList release just what they took
 * themselves.
 */
#include "common/accounts/id_cache.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "common/accounts/secret_text.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::common {
namespace {

constexpr std::size_t kSaltBytes = 16;
// Entry names must leave room for ".lck" within a 255-byte file name.
constexpr std::size_t kMaxEntryName = 240;

// Turns "4f" into 4 * 16 + 15 = 79. Empty text succeeds with no bytes, so the caller has to check
// the length; after a failure `out` may hold part of the result.
bool Unhex(std::string_view text, std::vector<unsigned char>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = platform::HexDigit(text[i]), lo = platform::HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

// Hashes the salt first and the password after it; changing that order would invalidate the stored
// digests. A failure of the library gives an empty string, which both callers treat as failure.
std::string SaltedSha256(const std::vector<unsigned char>& salt, std::string_view password) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
            EVP_DigestUpdate(ctx, password.data(), password.size()) == 1 &&
            EVP_DigestFinal_ex(ctx, md, &len) == 1;
  EVP_MD_CTX_free(ctx);
  return ok ? platform::LowerHex(md, len) : std::string();
}

using platform::EqualNoCase;

// Kinds are short words chosen by the services ("pw", "hm", "fn", "gp").
bool UsableKind(std::string_view kind) {
  // The kind becomes the file's extension, so dots and path separators must not get in.
  if (kind.empty() || kind.size() > 8) return false;
  for (char c : kind) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The lines of an entry file, each without its line end; false when the
// file cannot be read.
bool ReadEntryLines(const std::filesystem::path& path, std::vector<std::string>* lines) {
  std::string content;
  if (!platform::ReadFile(path, content)) return false;
  lines->clear();
  std::size_t pos = 0;
  // A last line counts with or without its line end: "a\nb" and "a\nb\n" both give two lines. An
  // empty file succeeds with none.
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    std::string line = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return true;
}

}  // namespace

std::filesystem::path IdCacheFolder(const std::filesystem::path& spool_root, std::string_view name,
                                    bool clustering, std::string_view computer_name) {
  std::filesystem::path folder = spool_root / std::string(name);
  if (clustering && !computer_name.empty()) folder /= std::string(computer_name);
  return folder;
}

// The new random salt makes two digests of one password differ, so a stored form can be checked by
// IdCachePasswordMatches but not by comparing texts. It is 32 hex digits of salt, "$" and 64 of
// hash.
std::string IdCachePasswordDigest(std::string_view password) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
  std::string digest = SaltedSha256(salt, password);
  if (digest.empty()) return {};
  return platform::LowerHex(salt.data(), salt.size()) + "$" + digest;
}

bool IdCachePasswordMatches(std::string_view stored, std::string_view password) {
  std::size_t dollar = stored.find('$');
  if (dollar == std::string_view::npos) return false;
  std::vector<unsigned char> salt;
  if (!Unhex(stored.substr(0, dollar), &salt) || salt.size() != kSaltBytes) return false;
  std::string expected = SaltedSha256(salt, password);
  std::string_view digest = stored.substr(dollar + 1);
  // Without the emptiness test, a failed hash would be compared as empty text with a stored form
  // that ends at "$".
  return !expected.empty() && SecretEqual(digest, expected);
}

IdCache::IdCache(IdCacheConfig config) : config_(std::move(config)) {}

std::string IdCache::EntryName(std::string_view account) {
  if (account.empty()) return {};
  // Lower-casing makes "Bob" and "bob" share one entry. An account of 180 bytes encodes to 240
  // characters and just fits.
  std::string name = Base64FileNameEncode(platform::LowerCopy(account));
  if (name.size() > kMaxEntryName) return {};
  return name;
}

std::filesystem::path IdCache::EntryPath(const std::string& name, std::string_view kind) const {
  return config_.folder / (name + "." + std::string(kind));
}

void IdCache::Trace(std::string_view account, std::string_view text) const {
  if (!config_.trace) return;
  std::string line = "[          ] [" + std::string(account) + "] " + std::string(text) + "\n";
  config_.trace(line);
}

int IdCache::IsIdCacheFresh(const std::filesystem::path& entry) const {
  if (!On()) return 0;
  struct stat st {};
  if (stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // File times are wall-clock times, hence CLOCK_REALTIME. The nanoseconds decide within the last
  // second: written at 100.5 with a live time of 60, an entry is fresh at 160.4 and stale at
  // 160.5.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // Valid while now < last write + live time.
  time_t until = st.st_mtim.tv_sec + static_cast<time_t>(config_.live_time);
  if (now.tv_sec != until) return now.tv_sec < until ? 1 : 0;
  return now.tv_nsec < st.st_mtim.tv_nsec ? 1 : 0;
}

int IdCache::LockIdCacheEntry(std::string_view name) {
  if (name.empty()) return 0;
  std::string key(name);
  {
    // The mutex guards the map and is let go before the wait for the file lock. Were it kept, the
    // thread holding that lock could not enter UnlockIdCacheEntry, and the wait would not end.
    std::lock_guard<std::mutex> guard(held_mutex_);
    auto it = held_.find(key);
    if (it != held_.end() && it->second.owner == std::this_thread::get_id()) {
      ++it->second.depth;
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(config_.folder, ec);
  platform::FileLock lock;
  platform::LockWait wait;
  wait.stop = config_.stop;
  if (platform::LockFileWait(config_.folder / (key + ".lck"), lock, wait) !=
      platform::LockResult::kAcquired) {
    return 0;
  }
  // The entry is recorded once the file lock is held, so the map lists no lock that is still being
  // waited for.
  std::lock_guard<std::mutex> guard(held_mutex_);
  Held& held = held_[key];
  held.lock = std::move(lock);
  held.owner = std::this_thread::get_id();
  held.depth = 1;
  return 1;
}

void IdCache::UnlockIdCacheEntry(std::string_view name) {
  platform::FileLock lock;
  {
    std::lock_guard<std::mutex> guard(held_mutex_);
    auto it = held_.find(std::string(name));
    // Releasing a lock this thread does not hold does nothing, which lets CountIDCashList and
    // ReadIDCashList unlock unconditionally.
    if (it == held_.end() || it->second.owner != std::this_thread::get_id()) return;
    if (--it->second.depth > 0) return;
    // The map entry goes before the file lock is released. In the other order, a waiting thread
    // could take the lock and record itself, and this erase would remove its record.
    lock = std::move(it->second.lock);
    held_.erase(it);
  }
  lock.DeleteAndRelease();
}

int IdCache::LockIdCacheUser(std::string_view account) { return LockIdCacheEntry(EntryName(account)); }

void IdCache::UnlockIdCacheUser(std::string_view account) { UnlockIdCacheEntry(EntryName(account)); }

void IdCache::SetIDCashList(std::string_view account, std::string_view value, std::string_view kind) {
  if (!On() || !UsableKind(kind)) return;
  std::string name = EntryName(account);
  if (name.empty() || !LockIdCacheEntry(name)) return;
  Trace(account, "SetIDCashList=[" + std::string(kind) + "]");
  std::string content = kind == "pw" ? IdCachePasswordDigest(value) : ScrambleText(value);
  // If no digest could be made, the earlier password entry stays as it is; an empty one is not
  // written over it.
  if (kind != "pw" || !content.empty()) platform::PublishFile(EntryPath(name, kind), content, true, 0600);
  UnlockIdCacheEntry(name);
}

void IdCache::AddIDCashList(std::string_view account, std::string_view value, std::string_view kind) {
  if (!On() || !UsableKind(kind)) return;
  std::string name = EntryName(account);
  if (name.empty() || !LockIdCacheEntry(name)) return;
  Trace(account, "AddIDCashList=[" + std::string(kind) + "]");
  std::filesystem::path path = EntryPath(name, kind);
  std::string content;
  // The file is replaced as a whole, so the old lines are read first and written again with the
  // new one. This also renews the file's time, which makes the older lines fresh again.
  platform::ReadFile(path, content);
  content += ScrambleText(value);
  content += '\n';
  platform::PublishFile(path, content, true, 0600);
  UnlockIdCacheEntry(name);
}

// Does not test the age of the entry; GetIDCashList does that. The loop has no early exit, since
// the count, the last value and the dot test need all lines. `last` stays untouched when there are
// none.
int IdCache::CountIDCashList(std::string_view account, std::string* last, std::string_view kind,
                             std::string_view wanted, int* found, int* dotted) {
  std::string name = EntryName(account);
  if (found != nullptr) *found = 0;
  if (dotted != nullptr) *dotted = 0;
  int count = 0;
  if (On() && !name.empty() && UsableKind(kind)) {
    Trace(account, "CountIDCashList=[" + std::string(kind) + "]");
    std::vector<std::string> lines;
    if (ReadEntryLines(EntryPath(name, kind), &lines)) {
      for (const std::string& raw : lines) {
        std::string value = UnscrambleText(raw);
        std::string check = std::string(account) + "'s Local group check. (Cache)=(\"" + std::string(wanted) +
                            "\" vs. \"" + value + "\") ";
        if (config_.trace) config_.trace(check);
        if (config_.debug) config_.debug(check);
        if (found != nullptr && EqualNoCase(value, wanted)) *found = 1;
        if (dotted != nullptr && value.find('.') != std::string::npos) *dotted = 1;
        if (last != nullptr) *last = value;
        ++count;
      }
    }
  }
  // The caller took the lock to read the list; it ends here, also when
  // the cache is off, so that no lock is left behind.
  UnlockIdCacheEntry(name);
  return count;
}

void IdCache::ReadIDCashList(std::string_view account, std::string* value, std::string_view kind, int index) {
  std::string name = EntryName(account);
  if (On() && !name.empty() && UsableKind(kind)) {
    Trace(account, "CountIDCashList=[" + std::string(kind) + "]");
    std::vector<std::string> lines;
    if (ReadEntryLines(EntryPath(name, kind), &lines) && !lines.empty() && value != nullptr) {
      // The index is brought into range: with three lines, 5 reads the last one and -1 the first.
      std::size_t at = index < 0 ? 0 : static_cast<std::size_t>(index);
      if (at >= lines.size()) at = lines.size() - 1;
      *value = UnscrambleText(lines[at]);
    }
  }
  UnlockIdCacheEntry(name);
}

// The result tells whether a fresh entry was read, and `flag` whether it agrees. A wrong password
// against a fresh entry gives 1 with flag 0, while 0 means the cache cannot answer. `value` is
// output for some kinds and input for others.
int IdCache::GetIDCashList(std::string_view account, std::string* value, std::string_view kind, int* flag) {
  if (flag != nullptr) *flag = 0;
  std::string name = EntryName(account);
  if (name.empty() || !UsableKind(kind)) return 0;
  int result = 0;
  if (On() && LockIdCacheEntry(name)) {
    std::filesystem::path path = EntryPath(name, kind);
    std::vector<std::string> lines;
    if (IsIdCacheFresh(path) && ReadEntryLines(path, &lines)) {
      std::string first = lines.empty() ? std::string() : lines.front();
      int hit = 0;
      if (kind == "hm" || (kind == "fn" && config_.full_name_is_value)) {
        std::string plain = UnscrambleText(first);
        hit = plain.empty() ? 0 : 1;
        if (value != nullptr) *value = std::move(plain);
      } else if (kind == "pw") {
        hit = value != nullptr && IdCachePasswordMatches(first, *value) ? 1 : 0;
      } else {
        // Compares the first line alone and minds case, unlike the search in CountIDCashList.
        hit = value != nullptr && UnscrambleText(first) == *value ? 1 : 0;
      }
      if (flag != nullptr) *flag = hit;
      result = 1;
    }
    // Gives back just the level taken above, so a caller that locked the account beforehand still
    // holds it.
    UnlockIdCacheEntry(name);
  }
  Trace(account, "GetIDCashList=[" + std::string(kind) + "] status=" + (result ? "Hit" : "Fail"));
  return result;
}

// Works also while the cache is off, and removes one kind, leaving the account's other entries.
// The error code keeps a missing file from throwing.
void IdCache::DelIDCashList(std::string_view account, std::string_view kind) {
  std::string name = EntryName(account);
  if (name.empty() || !UsableKind(kind)) return;
  std::error_code ec;
  std::filesystem::remove(EntryPath(name, kind), ec);
  Trace(account, "DelIDCashList()");
}

}  // namespace orvel::common
