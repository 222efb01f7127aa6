/*
 * Works out the path of a user's mailbox by filling in the MailInBoxDir pattern. GetBaseDirectory
 * completes the name a client gave with a domain and passes it to GetMailBoxFolder, which checks
 * the names, asks the account callback for a home folder and the registry for the domain's folder,
 * and joins the parts. CheckUserSmtpFile builds on the same path. The code here only computes
 * paths and creates no folder.
 */
#include "common/mailbox/mailbox_folder.h"

#include <algorithm>
#include <optional>

#include "common/mailbox/domain_ip.h"
#include "common/service/service_state.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/safe_name.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

constexpr std::string_view kDefaultMailInBoxDir = "%HOME%/INETMAIL/INBOX";
constexpr std::string_view kHomeMark = "%home%";
constexpr std::string_view kUserMark = "%USERNAME%";
constexpr const char* kDomainFolderKey = "SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder";

using platform::LowerCopy;

// Settings written on the original system separate folders with "\".
std::string WithSlashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string FirstLocalDomain(const MailboxSettings& s) {
  return s.domain_names_are_local.empty() ? std::string() : s.domain_names_are_local.front();
}

}  // namespace

std::string NormalizeMailInBoxDir(std::string_view value) {
  if (value.empty()) return std::string(kDefaultMailInBoxDir);
  std::string out(value);
  // The mark is joined on without a slash: "/var/mail/" becomes "/var/mail/%USERNAME%". A value
  // with any "%" is left as it is.
  if (out.find('%') == std::string::npos) out += kUserMark;
  return out;
}

std::string MailboxRootFolder(std::string_view mail_in_box_dir) {
  const std::string pattern = WithSlashes(NormalizeMailInBoxDir(mail_in_box_dir));
  if (pattern.size() >= kHomeMark.size() &&
      platform::NameEqualNoCase(std::string_view(pattern).substr(0, kHomeMark.size()), kHomeMark))
    return {};
  const std::size_t mark = platform::FindNoCase(pattern, kUserMark);
  // "/var/mail/%USERNAME%/in" gives "/var/mail/". A mark at 0 has no text before it, so there is
  // no common root to name.
  if (mark == std::string::npos || mark == 0) return {};
  return pattern.substr(0, mark);
}

std::string GetDomainFolder(std::string_view domain) {
  // Checked before the lookup because the domain becomes the name of a registry value.
  if (!platform::IsSafeName(domain)) return {};
  const std::optional<std::string> value =
      platform::RegReadString(kDomainFolderKey, mirror::WithReservedPrefix(domain));
  if (!value || value->empty()) return {};
  // A long value is cut to 255 characters here; GetMailBoxFolder still applies its own limit to
  // the path built from it.
  std::string folder = value->substr(0, std::min<std::size_t>(value->size(), 255));
  return WithSlashes(mirror::WithReservedPrefix(folder));
}

int GetMailBoxFolder(const MailboxSettings& s, std::string_view address, std::string& folder) {
  folder.clear();
  std::string_view user = address;
  std::string_view domain;
  if (const std::size_t at = address.find('@'); at != std::string_view::npos) {
    user = address.substr(0, at);
    domain = address.substr(at + 1);
    if (const std::size_t at2 = domain.find('@'); at2 != std::string_view::npos)
      domain = domain.substr(0, at2);
  }
  // Names from outside become a folder below the pattern: they must stay
  // one plain component.
  if (!platform::IsSafeName(user)) return 0;
  if (!domain.empty() && !platform::IsSafeName(domain)) return 0;

  std::string folder_domain(domain);
  // A bare user gets the first local domain's folder only when this setting is on; otherwise the
  // path has no domain part.
  if (folder_domain.empty() && s.bare_user_takes_first_local_domain) folder_domain = FirstLocalDomain(s);
  const std::string domain_folder = folder_domain.empty() ? std::string() : GetDomainFolder(folder_domain);

  const std::string pattern = WithSlashes(s.mail_in_box_dir);
  std::string_view rest = pattern;
  std::string out;
  if (rest.size() >= kHomeMark.size() &&
      platform::NameEqualNoCase(rest.substr(0, kHomeMark.size()), kHomeMark)) {
    // An account without a home folder has no mailbox: the pattern must not
    // turn into a folder below the root.
    if (!s.get_user_home) return 0;
    std::string home;
    // Unlike the folder lookup above, the account lookup gives a bare user the first local domain
    // whatever the setting says.
    const std::string home_domain = domain.empty() ? FirstLocalDomain(s) : std::string(domain);
    if (s.get_user_home(user, home_domain, home) != kAccountFound || home.empty()) return 0;
    out = WithSlashes(home);
    rest.remove_prefix(kHomeMark.size());
    // Avoids a double slash: "/home/anna/" and "/INETMAIL/INBOX" join as
    // "/home/anna/INETMAIL/INBOX".
    if (!out.empty() && out.back() == '/' && !rest.empty() && rest.front() == '/') out.pop_back();
  }

  // Only the first mark is replaced. A pattern without one is taken as it stands, which suits
  // "%home%" patterns, where the home folder already keeps users apart.
  if (const std::size_t mark = platform::FindNoCase(rest, kUserMark); mark != std::string_view::npos) {
    out += rest.substr(0, mark);
    if (!domain_folder.empty()) {
      out += domain_folder;
      if (out.back() != '/') out += '/';
    }
    if (mirror::IsReservedDeviceName(user)) out += mirror::ReservedWords();
    out += LowerCopy(user);
    // A name too long for the folder is refused, never cut into another
    // user's name.
    if (out.size() > kMaxMailboxFolder) return 0;
    // The limit was tested before this tail is added, so the finished path can be longer than
    // kMaxMailboxFolder.
    out += rest.substr(mark + kUserMark.size());
  } else {
    out += rest;
  }
  if (out.empty()) return 0;
  if (out.back() != '/') out += '/';
  folder = std::move(out);
  return 1;
}

int GetBaseDirectory(const MailboxSettings& s, std::string_view user, std::string_view local_ip,
                     std::string& folder) {
  folder.clear();
  std::string address(user);
  if (address.find('@') == std::string::npos) {
    const std::size_t percent = s.percent_separator ? address.find('%') : std::string::npos;
    if (percent != std::string::npos) {
      address[percent] = '@';
    } else {
      std::string domain;
      // If no domain is filled in, the address becomes "anna@", which GetMailBoxFolder treats like
      // a bare "anna".
      GetDomainByIP(s, local_ip, domain);
      address += '@';
      address += domain;
    }
  }
  if (address.size() > kMaxBaseAddress) return 0;
  return GetMailBoxFolder(s, address, folder);
}

int IsLocalDomain(const MailboxSettings& s, std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos) return 1;
  // Everything after the first "@" is compared, so a second "@" is part of the domain here, unlike
  // in GetMailBoxFolder.
  const std::string_view domain = address.substr(at + 1);
  for (const std::string& local : s.domain_names_are_local)
    if (platform::NameEqualNoCase(local, domain)) return 1;
  return 0;
}

std::string JoinUserDomain(std::string_view user, std::string_view domain) {
  std::string address(user);
  if (address.find('@') == std::string::npos && !domain.empty()) {
    address += '@';
    address += domain;
  }
  return address;
}

int CheckUserSmtpFile(const MailboxSettings& s, std::string_view user, std::string_view domain) {
  std::string folder;
  // A user without a mailbox gets the same 0 as one without the marker.
  if (!GetMailBoxFolder(s, JoinUserDomain(user, domain), folder)) return 0;
  const std::filesystem::path marker = std::filesystem::path(folder) / s.use_smtp_file;
  // Kept while neither it nor its name changes (found whatever its case).
  std::string ignored;
  if (platform::ReadKeptFile(marker, ignored)) {
    DebugPrint(" -> found Valid user smtp file (%s)\n", marker.c_str());
    return 1;
  }
  DebugPrint(" -> not found Valid user smtp file (%s)\n", marker.c_str());
  return 0;
}

std::filesystem::path MailboxFile(std::string_view folder, std::string_view name) {
  return platform::PathNoCase(std::filesystem::path(folder), name);
}

}  // namespace orvel::common
