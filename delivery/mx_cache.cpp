/*
 * Keeps no state in memory: each operation turns the domain into a path and then works on the file
 * itself, whose modification time serves as the entry's age. MxCachePath is the one gate for
 * names, and its empty result makes lookup, storing and deletion alike leave the disk untouched.
 */
#include "delivery/mx_cache.h"

#include <sys/stat.h>

#include <filesystem>

#include "delivery/agent_state.h"
#include "delivery/file_helpers.h"
#include "delivery/local_trace.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCachedDomain = 64;
constexpr std::size_t kMaxServerLine = 255;
constexpr const char* kBlankTag = "[          ]";

std::string CacheFolder() {
  const AgentSettings& s = Settings();
  std::string folder = s.spool_root + "mxcash/";
  if (s.clustering != 0) folder += s.computer_name + "/";
  return folder;
}

// Read as signed, so a stored 0xFFFFFFFF counts as -1 and stops new entries just as 0 does.
bool CacheOn() { return static_cast<std::int32_t>(Settings().mx_cash_live_time) > 0; }

}  // namespace

std::string MxCachePath(std::string_view domain) {
  platform::SafeNameRules rules;
  rules.max_length = kMaxCachedDomain;
  // The check comes before the name is joined to the folder, since the path is later opened and
  // deleted; "Example.COM" passes and ends in "example.com.mx".
  if (!platform::IsSafeName(domain, rules)) return {};
  return CacheFolder() + platform::LowerCopy(domain) + ".mx";
}

int GetMXCashList(std::string_view domain, std::string& server) {
  server.clear();
  const std::string path = MxCachePath(domain);
  int found = 0;
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    const std::int64_t live = static_cast<std::int32_t>(Settings().mx_cash_live_time);
    // With a live time of 300, an entry written at 1000 is a hit at 1299 and stale at 1300. At 0
    // or below, an entry not dated in the future is stale, so lookups also clear what is left once
    // caching is turned off.
    if (st.st_mtime + live > NowSeconds()) {
      std::vector<std::string> lines;
      if (platform::ReadTextLines(path, lines) && !lines.empty() && !lines[0].empty()) {
        server = lines[0].substr(0, kMaxServerLine);
        found = 1;
      }
    } else {
      DeleteFileWait(path);
    }
  }
  TraceBoth("%s [%.*s] GetMXCashList=[%s] status=%s\n", kBlankTag, static_cast<int>(domain.size()),
            domain.data(), server.c_str(), found != 0 ? "Hit" : "Fail");
  return found;
}

void SetMXCashList(std::string_view domain, std::string_view server) {
  if (!CacheOn() || server.empty()) return;
  const std::string path = MxCachePath(domain);
  if (path.empty() || PathExists(path)) return;
  std::error_code ec;
  // The error_code form keeps a failed creation from throwing into the delivery.
  fs::create_directories(CacheFolder(), ec);
  TraceBoth("%s [%.*s] SetMXCashList=[%.*s]\n", kBlankTag, static_cast<int>(domain.size()), domain.data(),
            static_cast<int>(server.size()), server.data());
  // Written once: a concurrent writer's entry is kept.
  platform::PublishFile(path, server, false);
}

void DelMXCashList(std::string_view domain) {
  TraceBoth("%s [%.*s] DelMXCashList()\n", kBlankTag, static_cast<int>(domain.size()), domain.data());
  const std::string path = MxCachePath(domain);
  if (!path.empty()) DeleteFileWait(path);
}

void CleanMXCashList() {
  // With Clustering set this is the computer's own subfolder, so other computers' entries stay.
  const std::string folder = CacheFolder();
  for (const std::string& name : platform::ListMatching(folder, "*.mx", platform::EntryKind::kFiles)) {
    const std::string path = folder + name;
    TraceBoth("%s [%s] CleanMXCashList()\n", kBlankTag, path.c_str());
    DeleteFileWait(path);
  }
}

}  // namespace orvel::delivery
