/*
 * Keeps the alias list as numbered registry sub-keys whose name order is the order of the list.
 * Readers go through ListAliases, which passes over keys without an Alias value, while the code
 * that numbers or clears keys works on the raw sub-key names so that such keys still count.
 * Adding, widening, changing by key and saving the whole list hold the Aliases lock from reading
 * the keys to the last write. WriteEntry stores an entry for all of these, and a move writes the
 * new key before it deletes the old one.
 */
#include "common/lists/alias_store.h"

#include <algorithm>
#include <cstdio>

#include "common/lists/mailbox_keys.h"
#include "common/mailtext/address_text.h"
#include "common/settings/admin_settings.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/folder_lookup.h"

namespace orvel::common {
namespace {

// A ninth digit would break the name order, since "100000000" sorts before "99999999".
constexpr unsigned long kHighestNumber = 99999999;  // eight digits

std::string NumberName(unsigned long number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08lu", number);
  return name;
}

std::string EntryKey(std::string_view sub_key) {
  return std::string(kAliasesKey) + "\\" + std::string(sub_key);
}

// The number of a sub-key named by digits alone, else 0.
unsigned long NumberOf(std::string_view name) {
  // Nine digits give at most 999999999, which fits an unsigned long of 32 bits, so the sum below
  // cannot overflow.
  if (name.empty() || name.size() > 9) return 0;
  unsigned long n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  return n;
}

}  // namespace

bool IsStorableAliasText(std::string_view text) {
  // The bytes are taken as unsigned, so those from 0x80 up, as in UTF-8 text, are not negative and
  // pass the test against 0x20.
  return !text.empty() &&
         std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::vector<AliasEntry> AliasStore::ListAliases() const {
  std::vector<AliasEntry> entries;
  for (const std::string& name : ListSubKeys(kAliasesKey)) {
    const std::string key = EntryKey(name);
    AliasEntry entry{name, ReadKeyString(key, "Alias", ""), ReadKeyString(key, "MappedTo", "")};
    // A key without an alias (a write cut short) is no alias to the readers.
    if (!entry.alias.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<AliasEntry> AliasStore::ListAliasesOfDomain(std::string_view domain) const {
  std::vector<AliasEntry> entries = ListAliases();
  std::erase_if(entries, [&](const AliasEntry& e) {
    return e.alias.find('@') != std::string::npos && !platform::NameEqualNoCase(DomainOf(e.alias), domain);
  });
  return entries;
}

bool AliasStore::FindAlias(std::string_view alias, AliasEntry& out) const {
  for (AliasEntry& e : ListAliases()) {
    if (!alias.empty() && platform::NameEqualNoCase(e.alias, alias)) {
      out = std::move(e);
      return true;
    }
  }
  return false;
}

StoreStatus AliasStore::WriteEntry(unsigned long number, const AliasEntry& entry) const {
  const std::string key = EntryKey(NumberName(number));
  if (layer_.CreateRegKey(key) != 0) return StoreStatus::kFailed;
  // The target first: a key whose Alias is still empty is passed over by
  // the readers, so a crash between the two writes maps nothing wrongly.
  if (layer_.SetRegString(key, "MappedTo", entry.mapped_to) != 0 ||
      layer_.SetRegString(key, "Alias", entry.alias) != 0)
    return StoreStatus::kFailed;
  return StoreStatus::kOk;
}

StoreStatus AliasStore::AddAlias(std::string_view alias, std::string_view mapped_to) const {
  if (!IsStorableAliasText(alias) || !IsStorableAliasText(mapped_to)) return StoreStatus::kRefusedName;
  if (layer_.CreateRegKey(kAliasesKey) != 0) return StoreStatus::kFailed;
  const platform::FileLock lock = layer_.LockForChange(kAliasesKey, "Aliases");
  if (!lock.held()) return StoreStatus::kFailed;
  unsigned long highest = 0;
  // The highest number is read under the lock, so no other holder of it can take the same one. Raw
  // key names are used, so a key without an Alias keeps its number. Gaps are not filled: after
  // 00000001 and 00000004 comes 00000005, which puts the new alias last in the order.
  for (const std::string& name : ListSubKeys(kAliasesKey)) highest = std::max(highest, NumberOf(name));
  if (highest >= kHighestNumber) return StoreStatus::kFailed;
  return WriteEntry(highest + 1, {"", std::string(alias), std::string(mapped_to)});
}

StoreStatus AliasStore::UpdateAlias(std::string_view alias, std::string_view mapped_to) const {
  if (!IsStorableAliasText(mapped_to)) return StoreStatus::kRefusedName;
  AliasEntry entry;
  if (!FindAlias(alias, entry)) return StoreStatus::kNotFound;
  // Only the target is written; the key keeps its number and with it the alias's place in the
  // order.
  return layer_.SetRegString(EntryKey(entry.key), "MappedTo", mapped_to) == 0 ? StoreStatus::kOk
                                                                              : StoreStatus::kFailed;
}

StoreStatus AliasStore::DeleteAlias(std::string_view alias) const {
  AliasEntry entry;
  if (!FindAlias(alias, entry)) return StoreStatus::kNotFound;
  return layer_.DeleteRegTree(EntryKey(entry.key)) == 0 ? StoreStatus::kOk : StoreStatus::kFailed;
}

StoreStatus AliasStore::WidenKeyNames() const {
  if (!layer_.KeyExists(kAliasesKey)) return StoreStatus::kOk;
  const std::vector<std::string> names = ListSubKeys(kAliasesKey);
  // This first look needs no lock and ends the usual case early. The names are read again under
  // the lock below, since another program may have changed them in between.
  if (std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.size() < 8; }))
    return StoreStatus::kOk;
  const platform::FileLock lock = layer_.LockForChange(kAliasesKey, "Aliases");
  if (!lock.held()) return StoreStatus::kFailed;
  StoreStatus status = StoreStatus::kOk;
  for (const std::string& name : ListSubKeys(kAliasesKey)) {
    if (name.size() >= 8) continue;
    const unsigned long number = NumberOf(name);
    // "5" stays as it is when "00000005" exists. Names that are no number all lead to "00000000",
    // so the first one takes it and the later ones stay.
    if (layer_.KeyExists(EntryKey(NumberName(number)))) continue;
    const std::string key = EntryKey(name);
    const AliasEntry entry{name, ReadKeyString(key, "Alias", ""), ReadKeyString(key, "MappedTo", "")};
    // The old key is deleted only after the new one was written in full. A failure is remembered,
    // but the remaining names are still tried.
    if (WriteEntry(number, entry) != StoreStatus::kOk || layer_.DeleteRegTree(key) != 0)
      status = StoreStatus::kFailed;
  }
  return status;
}

StoreStatus AliasStore::ChangeHeldEntry(
    std::string_view key, std::string_view expected_alias,
    const std::function<StoreStatus(const std::string&, unsigned long)>& change) const {
  const unsigned long number = NumberOf(key);
  // Exactly eight digits are required, so that NumberName of the number gives this same key again
  // and a rewrite lands on the entry that was checked.
  if (number == 0 || key.size() != 8) return StoreStatus::kNotFound;
  if (layer_.CreateRegKey(kAliasesKey) != 0) return StoreStatus::kFailed;
  const platform::FileLock lock = layer_.LockForChange(kAliasesKey, "Aliases");
  if (!lock.held()) return StoreStatus::kFailed;
  const std::string entry_key = EntryKey(key);
  // The comparison is exact, case included, unlike FindAlias. It is made under the lock, which
  // lasts until the change has returned.
  if (!layer_.KeyExists(entry_key) || ReadKeyString(entry_key, "Alias", "") != expected_alias)
    return StoreStatus::kNotFound;
  return change(entry_key, number);
}

StoreStatus AliasStore::RewriteAliasKey(std::string_view key, std::string_view expected_alias,
                                        std::string_view alias, std::string_view mapped_to) const {
  if (!IsStorableAliasText(alias) || !IsStorableAliasText(mapped_to)) return StoreStatus::kRefusedName;
  return ChangeHeldEntry(key, expected_alias, [&](const std::string&, unsigned long number) {
    return WriteEntry(number, {std::string(key), std::string(alias), std::string(mapped_to)});
  });
}

StoreStatus AliasStore::DeleteAliasKey(std::string_view key, std::string_view expected_alias) const {
  return ChangeHeldEntry(key, expected_alias, [&](const std::string& entry_key, unsigned long) {
    return layer_.DeleteRegTree(entry_key) == 0 ? StoreStatus::kOk : StoreStatus::kFailed;
  });
}

StoreStatus AliasStore::SaveAliasList(const std::vector<AliasEntry>& entries) const {
  // All entries are tested before the first write, so one refused text leaves the stored list as
  // it was.
  for (const AliasEntry& e : entries)
    if (!IsStorableAliasText(e.alias) || !IsStorableAliasText(e.mapped_to)) return StoreStatus::kRefusedName;
  if (layer_.CreateRegKey(kAliasesKey) != 0) return StoreStatus::kFailed;
  const platform::FileLock lock = layer_.LockForChange(kAliasesKey, "Aliases");
  if (!lock.held()) return StoreStatus::kFailed;

  const std::vector<std::string> old_keys = ListSubKeys(kAliasesKey);
  const std::vector<AliasEntry> old = ListAliases();
  // The raw key count is compared too, so a leftover key without an Alias makes the lists differ
  // and is cleared by the rewrite.
  bool same = old_keys.size() == entries.size() && old.size() == entries.size();
  for (std::size_t i = 0; same && i < old.size(); ++i)
    same = old[i].key == NumberName(i + 1) && old[i].alias == entries[i].alias &&
           old[i].mapped_to == entries[i].mapped_to;
  if (same) return StoreStatus::kOk;

  // Starting at the length of the new list keeps the temporary numbers clear of the final ones.
  // With old keys 1 and 2 and three new entries the top is 3: the entries go to 4, 5 and 6 first
  // and end at 1, 2 and 3. Numbered keys left by an interrupted save raise the top as well and are
  // removed with the old list.
  unsigned long top = entries.size();
  for (const std::string& key : old_keys) top = std::max(top, NumberOf(key));
  // The highest temporary number must still have eight digits, or the order by name would fail
  // during the save.
  if (top + entries.size() > kHighestNumber) return StoreStatus::kFailed;
  // 1. The new list after everything stored (the old one still comes first).
  for (std::size_t i = 0; i < entries.size(); ++i) {
    platform::CrashPoint("aliases-writing-new");
    if (WriteEntry(top + 1 + i, entries[i]) != StoreStatus::kOk) return StoreStatus::kFailed;
  }
  // 2. The old list goes.
  for (const std::string& key : old_keys) {
    platform::CrashPoint("aliases-removing-old");
    if (layer_.DeleteRegTree(EntryKey(key)) != 0) return StoreStatus::kFailed;
  }
  // 3. Each entry down to its number; the keys below stay in list order.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    platform::CrashPoint("aliases-moving-down");
    // Write, then delete: a crash in between leaves the entry twice, not missing. After the first
    // move in the example the keys are 1, 5 and 6, still in list order.
    if (WriteEntry(i + 1, entries[i]) != StoreStatus::kOk ||
        layer_.DeleteRegTree(EntryKey(NumberName(top + 1 + i))) != 0)
      return StoreStatus::kFailed;
  }
  return StoreStatus::kOk;
}

}  // namespace orvel::common
