/*
 * Finds which mail domain belongs to a local address by searching registry values whose names are
 * domains and whose text lists addresses. GetDomainByIP walks the values and leaves the matching
 * of each text to AddressListHolds.
 */
#include "common/mailbox/domain_ip.h"

#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/registry/registry.h"

namespace orvel::common {

int AddressListHolds(std::string_view list, std::string_view address) {
  if (address.empty()) return 0;
  constexpr std::string_view kSeparators = " \t,;\r\n";
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t begin = list.find_first_not_of(kSeparators, pos);
    if (begin == std::string_view::npos) break;
    std::size_t end = list.find_first_of(kSeparators, begin);
    if (end == std::string_view::npos) end = list.size();
    if (platform::NameEqualNoCase(list.substr(begin, end - begin), address)) return 1;
    pos = end;
  }
  return 0;
}

void GetDomainByIP(const MailboxSettings& s, std::string_view local_ip, std::string& domain) {
  domain.clear();
  if (local_ip.empty()) return;
  platform::RegKey key;
  const std::string path = "SOFTWARE\\ORVEL\\ZEB\\Domain\\" + s.domain_ip_key;
  if (platform::RegOpenKey(platform::RegRoot::kLocalMachine, path, key) != platform::ERROR_SUCCESS) return;
  for (const std::string& name : platform::RegListValues(key)) {
    platform::DWORD type = 0;
    std::vector<std::uint8_t> data;
    // A value that cannot be read or is not text is passed over, so one bad entry does not end the
    // search.
    if (platform::RegQueryValue(key, name, type, data) != platform::ERROR_SUCCESS) continue;
    if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) continue;
    std::string text(data.begin(), data.end());
    // Registry strings may carry their terminating NUL in the data; left in, it would become part
    // of the last entry and spoil its comparison.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (!AddressListHolds(text, local_ip)) continue;
    // A reserved domain name is stored with the ReservedWords prefix; the
    // domain itself is the name without it.
    const std::string prefix = mirror::ReservedWords();
    if (!prefix.empty() && name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        mirror::IsReservedDeviceName(std::string_view(name).substr(prefix.size())))
      domain = name.substr(prefix.size());
    else
      domain = name;
    // The first match wins, even if a later domain lists the same address.
    return;
  }
}

}  // namespace orvel::common
