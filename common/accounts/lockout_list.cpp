#include "common/accounts/lockout_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "common/mailtext/match.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "platform/lock/file_lock.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

// Client addresses come from the socket layer; anything else is not a
// counter name.
bool UsableAddress(std::string_view address) {
  if (address.empty() || address.size() > 64 || address == "." || address == "..") return false;
  for (char c : address) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
              c == ':' || c == '%' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  auto norm = [](const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return norm(a) == norm(b);
}

using platform::EqualNoCase;

// A list file of the program folder, found whatever the case of its name.
fs::path ListPath(const fs::path& configured) {
  return platform::PathNoCase(configured.parent_path(), configured.filename().string());
}

// Replaces a counter file: written under a temporary name and renamed, so a
// reader never sees half a number. A counter is no mail; it is not flushed.
void WriteCounter(const fs::path& path, unsigned long count) {
  fs::path temp;
  int fd = platform::CreateExclusiveTemp(path.parent_path(), temp, platform::kTempPrefix, 0644);
  if (fd < 0) return;
  bool ok = platform::WriteAll(fd, std::to_string(count));
  ok = close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(temp, path, ec);
  if (!ok || ec) fs::remove(temp, ec);
}

// Appends one line to the reject list in a single write, starting a new
// line first when the file does not end with one.
void AppendRejectLine(const fs::path& list, const std::string& line) {
  int fd = open(list.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line;
  struct stat st {};
  char last = '\n';
  if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    text = "\r\n" + text;
  }
  if (write(fd, text.data(), text.size()) < 0) { /* a list that cannot be written keeps nobody out */
  }
  close(fd);
}

bool Expired(const fs::path& file, std::uint32_t seconds) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return false;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // Expired when last write + seconds is earlier than now.
  time_t until = st.st_mtim.tv_sec + static_cast<time_t>(seconds);
  if (until != now.tv_sec) return until < now.tv_sec;
  return st.st_mtim.tv_nsec < now.tv_nsec;
}

std::mutex g_counter_mutex;

// Reads a counter, lets `change` set the new count and writes it back,
// under the counter's lock file; the file is removed when `change` returns
// false. Nothing happens when the lock cannot be taken (the service stops).
template <typename Change>
void UpdateCounter(const LockoutConfig& config, const fs::path& counter, Change change) {
  platform::FileLock lock;
  platform::LockWait wait;
  wait.stop = config.stop;
  if (platform::LockFileWait(fs::path(counter.string() + ".lck"), lock, wait) !=
      platform::LockResult::kAcquired) {
    return;
  }
  unsigned long n = 0;
  std::string text;
  const bool exists = platform::ReadFile(counter, text);
  if (exists) n = std::strtoul(text.c_str(), nullptr, 10);
  const bool keep = change(n, exists, counter);
  std::error_code ec;
  if (keep) {
    WriteCounter(counter, n);
  } else if (exists) {
    fs::remove(counter, ec);
  }
  lock.DeleteAndRelease();
}

}  // namespace

LockoutConfig LockoutConfigFor(LockoutService service, const fs::path& program_folder,
                               const fs::path& spool_root) {
  LockoutConfig c;
  c.spool_root = spool_root;
  const char* name = "smtp";
  switch (service) {
    case LockoutService::kSmtp:
      c.extension = "smtp";
      name = "smtp";
      break;
    case LockoutService::kPop3:
      c.extension = "pop3";
      name = "pop";
      break;
    case LockoutService::kImap:
      c.extension = "imap";
      name = "imap";
      break;
    case LockoutService::kWeb:
      c.extension = "web";
      name = "web";
      break;
  }
  c.hidden_list = program_folder / ("hidden" + std::string(name) + "ip.dat");
  c.reject_list = program_folder / ("reject" + std::string(name) + "ip.dat");
  return c;
}

fs::path IpLockFolder(const LockoutConfig& config) { return config.spool_root / "iplock"; }

void CountLockout(const LockoutConfig& config, std::string_view client_address,
                  const fs::path& counter_folder, int count) {
  if (!UsableAddress(client_address)) return;
  const bool connections = SameFolder(counter_folder, IpLockFolder(config));
  const std::uint32_t limit = connections ? config.ip_lock_out : config.auth_lock_out;
  if (limit == 0) return;

  std::string name(client_address);
  for (char& c : name) {
    if (c == ':') c = '$';
  }
  const std::string file_name = name + "." + config.extension;
  std::error_code ec;
  // A counter that reaches its limit puts the address on the reject list
  // once and starts again.
  bool rejected = false;
  auto count_up = [&](unsigned long& n, bool exists, const fs::path& counter) {
    if (connections && exists && Expired(counter, config.ip_lock_out_sp_time)) {
      n = 0;  // a counter left alone too long starts again, without this event
    } else {
      ++n;
    }
    if (n < limit) return true;
    std::string line = std::string(client_address) + "\t" + std::to_string(platform::FileTimeNow()) +
                       (connections ? "\tiplock" : "") + "\r\n";
    AppendRejectLine(ListPath(config.reject_list), line);
    rejected = true;
    return false;
  };

  // Read, count and write back as one step, against other threads (mutex)
  // and other processes (the counters' lock files).
  std::lock_guard<std::mutex> guard(g_counter_mutex);
  if (connections) {
    fs::create_directories(counter_folder, ec);
    if (count == 0) {
      UpdateCounter(config, counter_folder / file_name,
                    [](unsigned long&, bool, const fs::path&) { return false; });
    } else {
      UpdateCounter(config, counter_folder / file_name, count_up);
    }
    return;
  }
  // Failed logins count per address across all accounts, in the spool's
  // authlock folder, so that an address cannot guess a few times at each
  // of many accounts. The account's own folder keeps the failures at that
  // account, which its successful login takes off the address's count: a
  // success at one account never clears the guesses at another.
  const fs::path address_folder = config.spool_root / "authlock";
  fs::create_directories(address_folder, ec);
  const fs::path address_counter = address_folder / file_name;
  const bool own_folder = !SameFolder(counter_folder, address_folder) && fs::is_directory(counter_folder, ec);
  if (count != 0) {
    UpdateCounter(config, address_counter, count_up);
    if (own_folder) {
      // The share starts again with the address's count.
      UpdateCounter(config, counter_folder / file_name, [&](unsigned long& n, bool, const fs::path&) {
        n = std::min<unsigned long>(n + 1, limit);
        return !rejected;
      });
    }
    return;
  }
  if (!own_folder) return;  // no failures of this account are known apart
  unsigned long own = 0;
  UpdateCounter(config, counter_folder / file_name, [&](unsigned long& n, bool, const fs::path&) {
    own = n;
    return false;
  });
  if (own == 0) return;
  UpdateCounter(config, address_counter, [&](unsigned long& n, bool, const fs::path&) {
    n = n > own ? n - own : 0;
    return n != 0;
  });
}

int HiddenMyIP(const LockoutConfig& config, std::string_view address, int mode) {
  const fs::path& list = mode == 0 ? config.hidden_list : config.reject_list;
  if (config.debug) {
    config.debug("HiddenMyIP(" + std::string(address) + ", " + std::to_string(mode) + ", " +
                 ListPath(list).string() + ")\n");
  }
  // Found whatever its case, and kept while it stays as it is.
  std::string content;
  if (!platform::ReadKeptFile(list, content)) return 0;
  const std::uint64_t lifetime =
      platform::kFileTimeTicksPerSecond *
      (mode == 1 ? std::uint64_t{config.auth_lock_out_time} * 60 : std::uint64_t{config.ip_lock_out_time});
  const std::uint64_t now = platform::FileTimeNow();

  for (const std::string& raw : platform::SplitLines(content)) {
    std::string_view line(raw);
    line = line.substr(0, line.find_first_of("' \r\n"));
    if (line.empty()) continue;
    if (mode == 0) {
      if (MatchAddressPattern(line, address)) return 1;
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      if (MatchAddressPattern(line, address)) return 1;
      continue;
    }
    std::string_view pattern = line.substr(0, tab);
    std::string_view rest = line.substr(tab + 1);
    const std::size_t tab2 = rest.find('\t');
    std::string_view second = rest.substr(0, tab2);
    if (mode == 1 && tab2 != std::string_view::npos) continue;  // a connection counter's entry
    const bool exempt = EqualNoCase(second, "true");
    if (!exempt && lifetime != 0) {
      const std::uint64_t stamp = std::strtoull(std::string(second).c_str(), nullptr, 10);
      if (stamp != 0 && stamp + lifetime <= now) continue;
    }
    if (MatchAddressPattern(pattern, address)) return exempt ? 0 : 1;
  }
  return 0;
}

}  // namespace orvel::common
