// IdCache: a per-service cache of account look-ups in the spool, so that a
// slow account source (directory, system accounts) is not asked again for
// every connection. One small file per account and kind of answer:
//   pw  the salted digest of a password that was verified ("salt$hex")
//   hm  ScrambledText of the account's home folder
//   fn  ScrambledText of the account's full name
//   gp  one ScrambledText line per group of the account
// An entry counts for `live_time` seconds after its last write; 0 turns the
// cache off. Files are named by the Base64 text of the account (file-name
// safe alphabet), a dot and the kind, and are written under a temporary name
// and renamed into place, so a reader never sees half an entry. A ".lck"
// file per account, locked across threads and processes, marks an entry in
// use.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/lock/file_lock.h"

namespace orvel::common {

struct IdCacheConfig {
  std::filesystem::path folder;  // the service's cache folder (IdCacheFolder)
  std::uint32_t live_time = 0;   // ADCashLiveTime, seconds
  // The receiver's GetIDCashList returns the full name ("fn") like the home
  // folder; the other services compare it like a group.
  bool full_name_is_value = true;
  const std::atomic<bool>* stop = nullptr;  // the service's stop flag
  // The receive log (or senderlog) line writer, and the debug console.
  std::function<void(std::string_view)> trace;
  std::function<void(std::string_view)> debug;
};

// The cache folder of a service: "<spool>/<name>/", with the computer name
// as a further level while clustering ("adrs" receiver, "adds" delivery
// agent, "adimap" IMAP4 server, "adpop" POP3 server).
std::filesystem::path IdCacheFolder(const std::filesystem::path& spool_root, std::string_view name,
                                    bool clustering, std::string_view computer_name);

// The stored form of a verified password and its check.
std::string IdCachePasswordDigest(std::string_view password);
bool IdCachePasswordMatches(std::string_view stored, std::string_view password);

class IdCache {
 public:
  explicit IdCache(IdCacheConfig config);
  IdCache(const IdCache&) = delete;
  IdCache& operator=(const IdCache&) = delete;

  [[nodiscard]] const IdCacheConfig& config() const { return config_; }

  // The file-name form of an account (its ASCII-lower-cased text in Base64
  // with "-" and "_" for "+" and "/"); empty for an account that cannot
  // name a file (empty or too long).
  static std::string EntryName(std::string_view account);

  // 1 when the entry file exists and was written less than live_time
  // seconds ago.
  [[nodiscard]] int IsIdCacheFresh(const std::filesystem::path& entry) const;

  // Takes the lock of an entry name (waiting while another holder has it);
  // 1 when held, 0 when the service is stopping or the lock cannot be made.
  // A thread that already holds the lock takes it once more.
  int LockIdCacheEntry(std::string_view name);
  void UnlockIdCacheEntry(std::string_view name);
  int LockIdCacheUser(std::string_view account);
  void UnlockIdCacheUser(std::string_view account);

  // Writes one value (pw: its digest; hm, fn: ScrambledText).
  void SetIDCashList(std::string_view account, std::string_view value, std::string_view kind);
  // Appends one line to a list entry (gp); the caller holds the account's lock.
  void AddIDCashList(std::string_view account, std::string_view value, std::string_view kind);
  // Counts the lines of a list entry; *last is the last value read, *found
  // is set when a line equals `wanted` without regard to case, *dotted when
  // a line holds ".". Releases the account's lock (taken by the caller).
  int CountIDCashList(std::string_view account, std::string* last, std::string_view kind,
                      std::string_view wanted, int* found, int* dotted);
  // The line at `index` (the last line when there are fewer). Releases the
  // account's lock (taken by the caller).
  void ReadIDCashList(std::string_view account, std::string* value, std::string_view kind, int index);
  // Reads a fresh entry: hm (and fn when it is a value) give the value in
  // *value and *flag = 1 when it is not empty; pw sets *flag when the
  // presented password in *value matches; other kinds set *flag when the
  // first line equals *value exactly. 1 when a fresh entry was read.
  int GetIDCashList(std::string_view account, std::string* value, std::string_view kind, int* flag);
  void DelIDCashList(std::string_view account, std::string_view kind);

 private:
  struct Held {
    platform::FileLock lock;
    std::thread::id owner;
    int depth = 0;
  };

  [[nodiscard]] bool On() const { return config_.live_time > 0; }
  [[nodiscard]] std::filesystem::path EntryPath(const std::string& name, std::string_view kind) const;
  void Trace(std::string_view account, std::string_view text) const;

  IdCacheConfig config_;
  std::mutex held_mutex_;
  std::map<std::string, Held> held_;
};

}  // namespace orvel::common
