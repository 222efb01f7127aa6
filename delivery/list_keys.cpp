#include "delivery/list_keys.h"

#include <chrono>

#include "common/mailtext/address_text.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/file_helpers.h"
#include "mirror/reserved_name.h"

namespace orvel::delivery {

namespace {
constexpr std::string_view kMembersSuffix = "\\Members";
}  // namespace

std::string ListKeyPath(std::string_view list) {
  std::string key = ListMembersKey(list);
  key.resize(key.size() - kMembersSuffix.size());
  return key;
}

std::string ListLocalName(std::string_view list) {
  std::string name(list.substr(0, list.find('@')));
  const std::string prefix = mirror::ReservedWords();
  if (!prefix.empty() && name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
      mirror::IsReservedDeviceName(std::string_view(name).substr(prefix.size())))
    name.erase(0, prefix.size());
  return name;
}

std::string CurrentDomain(const RcpInfo& rcp) {
  const std::string_view domain = common::DomainOf(rcp.mTo);
  if (!domain.empty()) return std::string(domain);
  if (!rcp.mDomain.empty()) return rcp.mDomain;
  const AgentSettings& s = Settings();
  return s.domain_names_are_local.empty() ? std::string() : s.domain_names_are_local.front();
}

bool LockListFolder(const std::filesystem::path& folder, platform::FileLock& lock) {
  // The first try is a single one; later ones wait in the kernel for the
  // holder to let go, in slices between which the stop flag is checked.
  std::chrono::milliseconds slice(0);
  while (true) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const platform::LockResult r = platform::LockFileWithin(folder / "$LockFile", lock, slice);
    if (r == platform::LockResult::kAcquired && PathExists(folder)) return true;
    if (Stopping()) return false;
    // A failure other than a busy lock (the folder went meanwhile) is tried
    // again after a pause.
    if (r != platform::LockResult::kBusy) SleepMs();
    slice = std::chrono::milliseconds(50);
  }
}

}  // namespace orvel::delivery
