// The mail domains as the administration programs keep them: the list
// `DomainNamesAreLocal` of "SOFTWARE\TRALM\ZEB" (REG_BINARY: each name
// followed by one NUL, no final empty name), each domain's operation
// password (its ScrambledText, REG_BINARY, under
// "SOFTWARE\TRALM\ZEB\Domain\Operation") and its values under
// "SOFTWARE\ORVEL\ZEB\Domain\<SmtpIP|Pop3IP|Imap4IP|Folder|BDN|AcountNumber>".
// The readers of the services (settings DomainNamesAreLocal, GetDomainByIP,
// the mailbox folder builder, the directory's base DN) read what this writes.
//
// Every per-domain value is named after the domain, with the ReservedWords
// prefix in front of a reserved device name, in every key alike.
// Domain names are checked before they become value names or list entries:
// not empty, no "/", "\", NUL or control character, not "." or "..", at most
// 255 bytes. The list is changed under AdminSettings::LockForChange, so two
// programs adding domains at once both get theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings/store_status.h"

namespace orvel::common {

class AdminSettings;

inline constexpr std::string_view kOperationKey = "SOFTWARE\\TRALM\\ZEB\\Domain\\Operation";
inline constexpr std::string_view kDomainValuesKey = "SOFTWARE\\ORVEL\\ZEB\\Domain";

// The most bytes the readers take of DomainNamesAreLocal (each name with
// its NUL).
inline constexpr std::size_t kMaxDomainListBytes = 16384;

// The domain's values (each read whole).
struct DomainSettings {
  bool listen = false;  // mailboxes told apart by the address a client reached
  std::string smtp_ip;
  std::string pop3_ip;
  std::string imap4_ip;
  std::string folder;              // a bare folder name put before the user names
  std::string bdn;                 // the directory's base DN of the domain
  std::uint32_t max_accounts = 0;  // AcountNumber: 0 = no limit
};

// Which pages an operation password opens: the stored text holds up to
// three passwords separated by any character of SeparatCode.
enum class OperationPage { kUsers, kAliases, kLists, kAll };

// The part of the stored operation password (plain text) that opens `page`:
// the text before the first separator (users), between the first and the
// second (aliases), after the second (lists); the whole text when the
// separators it needs are missing or `separators` is empty, and for kAll.
std::string SelectOperationPassword(std::string_view stored, std::string_view separators, OperationPage page);

class DomainStore {
 public:
  explicit DomainStore(const AdminSettings& layer) : layer_(layer) {}

  // The names of DomainNamesAreLocal in their order.
  [[nodiscard]] std::vector<std::string> ListLocalDomains() const;
  // True when the name is listed (without regard to case).
  [[nodiscard]] bool IsLocalDomainName(std::string_view name) const;
  // The changes return a status that the administration programs and
  // tests do not look at after each change yet, hence not nodiscard.
  //
  // Appends a name to the list (kExists when it is listed already).
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus AddLocalDomain(std::string_view name) const;
  // Drops every entry equal to the name; the domain's values stay.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus RemoveLocalDomain(std::string_view name) const;
  // Replaces the entry `old_name` by `new_name` in its place (a change of
  // case only is allowed); kExists when another entry carries the new name,
  // kNotFound when the old one is not listed.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus RenameLocalDomain(std::string_view old_name, std::string_view new_name) const;
  // Writes the whole list in the given order (an editor's list box).
  // kRefusedName when a name is unusable or the list would pass
  // kMaxDomainListBytes; nothing is written then.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus ReplaceLocalDomains(const std::vector<std::string>& names) const;

  // The plain operation password (empty when none is stored).
  [[nodiscard]] std::string ReadOperationPassword(std::string_view name) const;
  // Stores the password text (all parts with their separators) scrambled;
  // creates its key.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus WriteOperationPassword(std::string_view name, std::string_view plain) const;
  // True when `given` equals the part of the stored password that opens
  // `page` (an empty stored password opens nothing).
  [[nodiscard]] bool CheckOperationPassword(std::string_view name, std::string_view given,
                                            std::string_view separators, OperationPage page) const;

  [[nodiscard]] DomainSettings ReadDomainSettings(std::string_view name) const;
  // Creates the domain's keys and writes its values; without `listen` the
  // three address lists and the folder are stored empty. kRefusedName also
  // for a folder that is not a bare folder name and for values holding
  // control characters.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus WriteDomainSettings(std::string_view name, const DomainSettings& settings) const;
  // Deletes the domain's addresses, folder and account limit, and its base
  // DN when `with_base_dn`; its operation password stays.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus DeleteDomainSettings(std::string_view name, bool with_base_dn = false) const;

 private:
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus WriteList(const std::vector<std::string>& names) const;
  const AdminSettings& layer_;
};

// True when a domain name may become a value name or a list entry.
bool IsUsableDomainName(std::string_view name);

// True for a host name: dot-separated labels of ASCII letters, digits and
// "-" (not at a label's ends), each 1 to 63 characters, 253 in all.
bool IsHostNameSyntax(std::string_view name);

}  // namespace orvel::common
