// The aliases as the administration programs keep them: one sub-key of
// "SOFTWARE\TRALM\ZEB\Aliases" per alias, named by an eight-digit number
// ("%08lu"), holding the strings Alias and MappedTo. The name order of the
// sub-keys is the order in which the receiver and the delivery agent try the
// aliases (common/lists/alias_lookup.h reads them).
//
// Alias and MappedTo are stored as typed, except that they may not hold a
// control character (a line end would cut the value in the mirror, which
// keeps a string as one line). Numbering and rewrites hold
// AdminSettings::LockForChange on the Aliases key, so two programs adding at
// once get two numbers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings/store_status.h"

namespace orvel::common {

class AdminSettings;

// True when a text may be stored as an Alias or MappedTo value: not empty,
// no control character.
bool IsStorableAliasText(std::string_view text);

struct AliasEntry {
  std::string key;  // the sub-key's name ("00000001")
  std::string alias;
  std::string mapped_to;
};

class AliasStore {
 public:
  explicit AliasStore(const AdminSettings& layer) : layer_(layer) {}

  // Every alias in the order the services try them (a sub-key without an
  // Alias value is none).
  [[nodiscard]] std::vector<AliasEntry> ListAliases() const;
  // The aliases that a domain's administrator sees: those without "@" and
  // those whose domain equals `domain` (without regard to case).
  [[nodiscard]] std::vector<AliasEntry> ListAliasesOfDomain(std::string_view domain) const;

  // The first entry whose Alias equals `alias` without regard to case.
  bool FindAlias(std::string_view alias, AliasEntry& out) const;

  // The changes return a status that the administration programs and
  // tests do not look at after each change yet, hence not nodiscard.
  //
  // AddAlias: a new sub-key numbered one above the highest, with the two
  // values (the Aliases key is created when missing). It does not test
  // whether the alias exists (callers ask FindAlias first).
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus AddAlias(std::string_view alias, std::string_view mapped_to) const;
  // UpdateAlias / DeleteAlias: the first entry of the alias.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus UpdateAlias(std::string_view alias, std::string_view mapped_to) const;
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus DeleteAlias(std::string_view alias) const;

  // WidenKeyNames: a sub-key named by fewer than eight characters (an
  // older or hand-made one) takes the eight-digit name of its number ("5"
  // becomes "00000005"; a name that is no number becomes "00000000"). The
  // entry is written under the new name before the old key goes; a new
  // name that another key holds already is left alone.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus WidenKeyNames() const;
  // RewriteAliasKey / DeleteAliasKey: the entry under its sub-key `key`,
  // only while that key still holds `expected_alias` (another program may
  // have renumbered the keys since they were read): kNotFound otherwise.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus RewriteAliasKey(std::string_view key, std::string_view expected_alias, std::string_view alias,
                              std::string_view mapped_to) const;
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus DeleteAliasKey(std::string_view key, std::string_view expected_alias) const;

  // SaveAliasList: makes the aliases exactly `entries` (alias and target of
  // each; keys are ignored), numbered from 1 in the given order. Crash-safe:
  // the new list is written beside the old one under fresh numbers, the old
  // keys are removed, then each entry is moved down to its final number; at
  // every moment each alias of the old or the new list is stored (one may
  // be stored twice for a moment), so a crash never loses one.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus SaveAliasList(const std::vector<AliasEntry>& entries) const;

 private:
  // Runs `change` (with the entry's key path and number) under the Aliases
  // lock while the sub-key `key` holds `expected_alias`.
  StoreStatus ChangeHeldEntry(
      std::string_view key, std::string_view expected_alias,
      const std::function<StoreStatus(const std::string&, unsigned long)>& change) const;
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus WriteEntry(unsigned long number, const AliasEntry& entry) const;
  const AdminSettings& layer_;
};

}  // namespace orvel::common
