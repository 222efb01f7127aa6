/*
 * Measures each mailbox below the mailbox root against its quota and writes the result as one
 * section of the work file. WriteUsageReport drives it: ReadUsageSettings supplies root, quota and
 * local domains, ListMailboxes finds the folders, and GetMailBoxSize measures each one. When
 * alerts are on and their settings can be read, a mailbox at or above the given percentage also
 * starts the alert program.
 */
#include "logreport/mailbox_usage.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "admin/setting_catalogue.h"
#include "common/mailbox/mailbox_size.h"
#include "common/settings/admin_settings.h"
#include "logreport/alert_program.h"
#include "platform/files/folder_lookup.h"
#include "platform/paths/expand.h"

namespace orvel::logreport {
namespace {

constexpr std::size_t kDomainListLimit = 65535;

struct Mailbox {
  std::string line;  // the row's key part ("<root><domain>/<user>")
  std::string name;  // "user@domain" or the folder name
  std::string folder;
};

std::vector<Mailbox> ListMailboxes(const UsageSettings& s) {
  std::vector<Mailbox> out;
  for (const std::string& entry : platform::ListFolder(s.root, platform::EntryKind::kFolders)) {
    if (!IsLocalDomain(s, entry)) {
      out.push_back(Mailbox{s.root + entry, entry, s.root + entry + "/"});
      continue;
    }
    const std::string domain_folder = s.root + entry + "/";
    for (const std::string& user : platform::ListFolder(domain_folder, platform::EntryKind::kFolders)) {
      std::string line = domain_folder + user;
      std::string name = user;
      name.append("@").append(entry);
      std::string folder = line + "/";
      out.push_back(Mailbox{std::move(line), std::move(name), std::move(folder)});
    }
  }
  return out;
}

}  // namespace

UsageSettings ReadUsageSettings(const std::string& spool) {
  namespace setting = admin::setting;
  UsageSettings s;
  // These values are read from the mirror of this spool: the settings
  // layer set to it (its redirection on) reads them there.
  const common::AdminSettings mirror(common::AdminSettingsOptions{}, 1, spool);
  std::string text = admin::Read(mirror, setting::kMailInBoxDir);
  const std::size_t first = text.find_first_not_of(" \t");
  text = first == std::string::npos ? std::string() : text.substr(first);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // Without a "%" find returns npos and substr keeps the whole text. The default is tested after
  // this cut, so a value that starts with "%" also falls back to the inbox folder.
  s.root = text.substr(0, text.find('%'));
  if (s.root.empty()) s.root = spool + "inbox/";
  s.root = platform::WithTrailingSlash(s.root);

  const std::uint64_t low = admin::Read(mirror, setting::kMailInBoxSize);
  const std::uint64_t high = admin::Read(mirror, setting::kMailInBoxSizeHigh);
  // Both halves are held in 64 bits before the shift, so no bits are lost: high 1 and low 0 give
  // 4294967296.
  s.quota = (high << 32) | low;

  std::string list = admin::Read(mirror, setting::kDomainNamesAreLocal);
  if (list.size() > kDomainListLimit) list.resize(kDomainListLimit);
  {
    // The list holds names separated by NUL characters. An empty name ends it, and the last name
    // may lack its NUL, as can happen after the cut to the limit above.
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t zero = rest.find('\0');
      std::string_view name = rest.substr(0, zero);
      if (name.empty()) break;
      s.local_domains.emplace_back(name);
      if (zero == std::string_view::npos) break;
      rest.remove_prefix(zero + 1);
    }
  }
  return s;
}

bool IsLocalDomain(const UsageSettings& settings, std::string_view name) {
  for (const std::string& domain : settings.local_domains) {
    if (platform::NameEqualNoCase(domain, name)) return true;
  }
  return false;
}

// The caller fills quota with the common value first, and it's changed only when the mailbox has a
// limit of its own; a limit of 0 counts as none.
std::uint64_t GetMailBoxSize(const std::string& folder, std::uint64_t& quota) {
  const std::uint64_t own = common::GetMailBoxLimit(folder);
  if (own != 0) quota = own;
  std::uint64_t sum = 0;
  common::AddFolderSize(folder, sum, UINT64_MAX);
  return sum;
}

std::string WriteUsageReport(const std::string& spool, const UsageOptions& options, std::ostream& work,
                             std::ostream& console) {
  const UsageSettings s = ReadUsageSettings(spool);
  if (options.display) console << "mMailSpoolDir=" << s.root << '\n';
  const std::string pattern = s.root + "*";
  if (options.display) console << "mPath=" << pattern << '\n';
  const std::vector<Mailbox> mailboxes = ListMailboxes(s);

  AlertCommand alert;
  const bool alert_ready = options.alert && ReadAlertIni(options.alert_ini, alert);

  work << pattern << '\n'
       << s.root << ',' << mailboxes.size() << "\n\n"
       << "Mailbox\n";
  for (const Mailbox& m : mailboxes) {
    // Set again for each mailbox, because GetMailBoxSize may replace it and one mailbox's own
    // limit must not carry over to the next.
    std::uint64_t quota = s.quota;
    const std::uint64_t size = GetMailBoxSize(m.folder, quota);
    // A quota of 0 would divide by zero, so it's reported as 0 percent. The division rounds down:
    // 1999 bytes of 2000 give 99.
    const std::uint64_t percent = (quota == 0 || size == 0) ? 0 : size * 100 / quota;
    char value[64];
    std::snprintf(value, sizeof value, "%llu%%\t%llu byte", static_cast<unsigned long long>(percent),
                  static_cast<unsigned long long>(size));
    work << m.line << ',' << value << '\n';
    // A mailbox without a quota never raises an alert, even at a threshold of 0. A negative
    // threshold counts as 0, since the cast to unsigned would otherwise make it huge.
    if (alert_ready && quota != 0 && percent >= static_cast<std::uint64_t>(std::max(options.percent, 0))) {
      RunAlertProgram(alert, m.name);
    }
  }
  return s.root;
}

}  // namespace orvel::logreport
