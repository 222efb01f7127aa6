/*
 * Keeps the local mail domains and their data in the registry through AdminSettings. A change to
 * the list takes a lock, edits the names in memory and writes the whole list back through
 * WriteList. Passwords and settings are instead stored one value per domain, named after the
 * domain. Names are tested before a lock is taken or a value is written, so a refused name leaves
 * the registry untouched. The store holds just a reference to the settings layer, which must
 * outlive it.
 */
#include "common/accounts/domain_store.h"

#include <algorithm>

#include "common/accounts/secret_text.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/registry/registry.h"

namespace orvel::common {
namespace {

constexpr std::string_view kListValue = "DomainNamesAreLocal";
// WriteDomainSettings creates these keys and DeleteDomainSettings clears them by this table, while
// the reads and writes of values spell the names out. A new setting has to be added in all these
// places.
constexpr std::string_view kValueKeys[] = {"SmtpIP", "Pop3IP", "Imap4IP", "Folder", "BDN", "AcountNumber"};

std::string ValueName(std::string_view domain) { return mirror::WithReservedPrefix(domain); }

// The setting is the key and the domain is the value name inside it, so the SmtpIP key holds one
// value for each domain that was written.
std::string DomainKey(std::string_view value) {
  return std::string(kDomainValuesKey) + "\\" + std::string(value);
}

// The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, fall below
// 0x20 and make UTF-8 text fail.
bool PlainText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

bool IsUsableDomainName(std::string_view name) { return platform::IsSafeName(name); }

// Checks one label per round. "a..b" and "example.org." both fail, because the text after a dot is
// then an empty label.
bool IsHostNameSyntax(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (const unsigned char c : label) {
      const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!ascii_alnum && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// With ":" as separator, "aa:bb:cc" has p1 = 2 and p2 = 5 and gives "aa", "bb" and "cc". "aa:bb"
// gives "aa" for users but the whole "aa:bb" for aliases and lists, as both need the second
// separator. Separators after the second stay in the lists part.
std::string SelectOperationPassword(std::string_view stored, std::string_view separators,
                                    OperationPage page) {
  if (separators.empty() || page == OperationPage::kAll) return std::string(stored);
  const std::size_t p1 = stored.find_first_of(separators);
  const std::size_t p2 = p1 == std::string_view::npos ? p1 : stored.find_first_of(separators, p1 + 1);
  switch (page) {
    case OperationPage::kUsers:
      // Without a separator p1 is npos, and substr then returns the whole text.
      return std::string(stored.substr(0, p1));
    case OperationPage::kAliases:
      if (p2 == std::string_view::npos) return std::string(stored);
      return std::string(stored.substr(p1 + 1, p2 - p1 - 1));
    case OperationPage::kLists:
      if (p2 == std::string_view::npos) return std::string(stored);
      return std::string(stored.substr(p2 + 1));
    case OperationPage::kAll:
      break;
  }
  return std::string(stored);
}

std::vector<std::string> DomainStore::ListLocalDomains() const {
  // The entries are divided by NULs, so the bytes are passed on with their length and not as a C
  // string.
  const std::string data = layer_.GetRegBinary(kSettingsKey, kListValue, "");
  return platform::MultiStringToVector(data.data(), static_cast<platform::DWORD>(data.size()));
}

bool DomainStore::IsLocalDomainName(std::string_view name) const {
  if (name.empty()) return false;
  const std::vector<std::string> names = ListLocalDomains();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return platform::NameEqualNoCase(n, name); });
}

// Takes no lock itself; the callers hold it. "a.org" and "b.org" become 12 bytes, a NUL after each
// name. An empty vector stores an empty list.
StoreStatus DomainStore::WriteList(const std::vector<std::string>& names) const {
  std::string data;
  for (const std::string& n : names) {
    data += n;
    data += '\0';
  }
  return layer_.SetRegBinary(kSettingsKey, kListValue, data) == 0 ? StoreStatus::kOk : StoreStatus::kFailed;
}

StoreStatus DomainStore::AddLocalDomain(std::string_view name) const {
  if (!IsUsableDomainName(name)) return StoreStatus::kRefusedName;
  // The lock comes before the read: WriteList replaces the whole list, so a name added by another
  // program between read and write would be lost.
  const platform::FileLock lock = layer_.LockForChange(kSettingsKey, kListValue);
  if (!lock.held()) return StoreStatus::kFailed;
  std::vector<std::string> names = ListLocalDomains();
  for (const std::string& n : names)
    if (platform::NameEqualNoCase(n, name)) return StoreStatus::kExists;
  names.emplace_back(name);
  return WriteList(names);
}

StoreStatus DomainStore::RemoveLocalDomain(std::string_view name) const {
  if (!IsUsableDomainName(name)) return StoreStatus::kRefusedName;
  const platform::FileLock lock = layer_.LockForChange(kSettingsKey, kListValue);
  if (!lock.held()) return StoreStatus::kFailed;
  std::vector<std::string> names = ListLocalDomains();
  const std::size_t before = names.size();
  std::erase_if(names, [&](const std::string& n) { return platform::NameEqualNoCase(n, name); });
  // Nothing is written when no entry matched.
  if (names.size() == before) return StoreStatus::kNotFound;
  return WriteList(names);
}

StoreStatus DomainStore::RenameLocalDomain(std::string_view old_name, std::string_view new_name) const {
  if (!IsUsableDomainName(old_name) || !IsUsableDomainName(new_name)) return StoreStatus::kRefusedName;
  const platform::FileLock lock = layer_.LockForChange(kSettingsKey, kListValue);
  if (!lock.held()) return StoreStatus::kFailed;
  std::vector<std::string> names = ListLocalDomains();
  auto old_entry = names.end();
  // An entry equal to the old name never reaches the test against the new one, which lets "a.org"
  // become "A.org". The loop runs to the end to find a clash anywhere, so kExists wins over
  // kNotFound. Of several entries equal to the old name, the first is renamed.
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (platform::NameEqualNoCase(*it, old_name)) {
      if (old_entry == names.end()) old_entry = it;
    } else if (platform::NameEqualNoCase(*it, new_name)) {
      return StoreStatus::kExists;
    }
  }
  if (old_entry == names.end()) return StoreStatus::kNotFound;
  *old_entry = std::string(new_name);
  return WriteList(names);
}

StoreStatus DomainStore::ReplaceLocalDomains(const std::vector<std::string>& names) const {
  std::size_t bytes = 0;
  for (const std::string& n : names) {
    if (!IsUsableDomainName(n)) return StoreStatus::kRefusedName;
    // The NUL that WriteList adds is counted too, so "a.org" takes 6 bytes. A total of exactly
    // kMaxDomainListBytes is still accepted.
    bytes += n.size() + 1;
  }
  if (bytes > kMaxDomainListBytes) return StoreStatus::kRefusedName;
  // The old list is not read here, but the lock keeps this write from falling between another
  // program's read and write.
  const platform::FileLock lock = layer_.LockForChange(kSettingsKey, kListValue);
  if (!lock.held()) return StoreStatus::kFailed;
  return WriteList(names);
}

std::string DomainStore::ReadOperationPassword(std::string_view name) const {
  if (!IsUsableDomainName(name)) return {};
  std::string stored = layer_.GetRegBinary(kOperationKey, ValueName(name), "");
  if (const std::size_t nul = stored.find('\0'); nul != std::string::npos) stored.resize(nul);
  return UnscrambleText(stored);
}

StoreStatus DomainStore::WriteOperationPassword(std::string_view name, std::string_view plain) const {
  if (!IsUsableDomainName(name)) return StoreStatus::kRefusedName;
  // kRefusedName here reports a refused password, not a refused name.
  if (plain.find('\0') != std::string_view::npos) return StoreStatus::kRefusedName;
  if (layer_.CreateRegKey(kOperationKey) != 0) return StoreStatus::kFailed;
  return layer_.SetRegBinary(kOperationKey, ValueName(name), ScrambleText(plain)) == 0 ? StoreStatus::kOk
                                                                                       : StoreStatus::kFailed;
}

bool DomainStore::CheckOperationPassword(std::string_view name, std::string_view given,
                                         std::string_view separators, OperationPage page) const {
  const std::string wanted = SelectOperationPassword(ReadOperationPassword(name), separators, page);
  // A refused name or a missing password arrives here as empty text. The emptiness test stops an
  // empty input from matching it, or from matching an empty part such as the users part of ":b:c".
  return !wanted.empty() && SecretEqual(wanted, given);
}

DomainSettings DomainStore::ReadDomainSettings(std::string_view name) const {
  DomainSettings s;
  if (!IsUsableDomainName(name)) return s;
  const std::string value = ValueName(name);
  s.smtp_ip = layer_.GetRegString(DomainKey("SmtpIP"), value, "");
  s.pop3_ip = layer_.GetRegString(DomainKey("Pop3IP"), value, "");
  s.imap4_ip = layer_.GetRegString(DomainKey("Imap4IP"), value, "");
  s.folder = layer_.GetRegString(DomainKey("Folder"), value, "");
  s.bdn = layer_.GetRegString(DomainKey("BDN"), value, "");
  s.max_accounts = layer_.GetRegDword(DomainKey("AcountNumber"), value, 0);
  // The flag is not stored but derived from the SMTP address alone. Settings written with `listen`
  // set and an empty smtp_ip therefore read back as not listening.
  s.listen = !s.smtp_ip.empty();
  return s;
}

StoreStatus DomainStore::WriteDomainSettings(std::string_view name, const DomainSettings& settings) const {
  if (!IsUsableDomainName(name)) return StoreStatus::kRefusedName;
  DomainSettings s = settings;
  // Clearing comes before the checks, so a bad folder name does not matter when `listen` is off.
  // The base DN and account limit are kept either way.
  if (!s.listen) s.smtp_ip = s.pop3_ip = s.imap4_ip = s.folder = "";
  for (const std::string* text : {&s.smtp_ip, &s.pop3_ip, &s.imap4_ip, &s.bdn})
    if (!PlainText(*text)) return StoreStatus::kRefusedName;
  if (!s.folder.empty() && !platform::IsSafeName(s.folder)) return StoreStatus::kRefusedName;

  // All keys are made before the first value is written, so a key that cannot be made leaves the
  // domain's values as they were.
  for (std::string_view key : kValueKeys)
    if (layer_.CreateRegKey(DomainKey(key)) != 0) return StoreStatus::kFailed;
  const std::string value = ValueName(name);
  // The chain stops at the first failure; values written before it stay.
  const bool ok = layer_.SetRegString(DomainKey("SmtpIP"), value, s.smtp_ip) == 0 &&
                  layer_.SetRegString(DomainKey("Pop3IP"), value, s.pop3_ip) == 0 &&
                  layer_.SetRegString(DomainKey("Imap4IP"), value, s.imap4_ip) == 0 &&
                  layer_.SetRegDword(DomainKey("AcountNumber"), value, s.max_accounts) == 0 &&
                  layer_.SetRegString(DomainKey("Folder"), value, s.folder) == 0 &&
                  layer_.SetRegString(DomainKey("BDN"), value, s.bdn) == 0;
  return ok ? StoreStatus::kOk : StoreStatus::kFailed;
}

StoreStatus DomainStore::DeleteDomainSettings(std::string_view name, bool with_base_dn) const {
  if (!IsUsableDomainName(name)) return StoreStatus::kRefusedName;
  const std::string value = ValueName(name);
  bool ok = true;
  // A failed deletion is remembered but does not end the loop, so the remaining values are still
  // removed.
  for (std::string_view key : kValueKeys) {
    if (key == "BDN" && !with_base_dn) continue;
    // A key that was never made holds no value to delete.
    if (layer_.KeyExists(DomainKey(key)) && layer_.DeleteRegValue(DomainKey(key), value) != 0) {
      ok = false;
    }
  }
  return ok ? StoreStatus::kOk : StoreStatus::kFailed;
}

}  // namespace orvel::common
