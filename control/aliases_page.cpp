/*
 * Edits the alias list on a copy held in memory: the first activation fills entries_, adding and
 * deleting change only that copy, and apply hands it back as a whole. The shown texts are rebuilt
 * from entries_ in the same order, so one selection index serves both lists.
 */
#include "control/aliases_page.h"

#include "control/control_startup.h"
#include "control/control_strings.h"

namespace orvel::control {
// For display only: alias sales with target bob shows as "sales" -> "bob", quotes included.
std::string AliasEntryText(const common::AliasEntry& entry) {
  return "\"" + entry.alias + "\" -> \"" + entry.mapped_to + "\"";
}

std::string AliasesPage::Caption() const { return std::string(context_.texts(kPageAliases)); }

void AliasesPage::ShowItems() {
  data.items.clear();
  for (const common::AliasEntry& e : entries_) data.items.push_back(AliasEntryText(e));
  // An index past the end becomes -1, no selection: with three entries, 2 stays and 3 is dropped.
  if (data.selection >= static_cast<int>(entries_.size())) data.selection = -1;
}

void AliasesPage::OnSetActive() {
  // Loading again on a return to the page would throw away edits not yet applied.
  if (loaded_) return;
  loaded_ = true;
  entries_ = common::AliasStore(context_.settings).ListAliases();
  ShowItems();
}

void AliasesPage::OnSelect() {
  if (data.selection < 0 || data.selection >= static_cast<int>(entries_.size())) return;
  const common::AliasEntry& e = entries_[static_cast<std::size_t>(data.selection)];
  data.name = e.alias;
  data.target = e.mapped_to;
}

void AliasesPage::OnAdd() {
  // The password asked for is that of the domain in the typed name; a name without "@" passes
  // straight on.
  if (!CheckAddressOperationPassword(context_, ui_, data.name)) return;
  SetModified();
  if (data.name.empty() || data.target.empty()) return;
  if (!common::IsStorableAliasText(data.name) || !common::IsStorableAliasText(data.target)) {
    ui_.Message(context_.texts(kMsgBadAliasText), gui::MessageIcon::kExclamation, {});
    return;
  }
  common::AliasEntry entry{"", data.name, data.target};
  // Only the selected entry is compared, byte for byte. With sales selected, the name sales
  // changes its target in place, while Sales is appended as a new entry.
  const bool replace = data.selection >= 0 && data.selection < static_cast<int>(entries_.size()) &&
                       entries_[static_cast<std::size_t>(data.selection)].alias == data.name;
  if (replace) {
    entries_[static_cast<std::size_t>(data.selection)] = std::move(entry);
  } else {
    entries_.push_back(std::move(entry));
  }
  data.name.clear();
  data.target.clear();
  ShowItems();
}

void AliasesPage::OnDelete() {
  if (data.selection < 0 || data.selection >= static_cast<int>(entries_.size())) return;
  const std::size_t index = static_cast<std::size_t>(data.selection);
  // The password of the entry that goes, not of what the fields hold.
  if (!CheckAddressOperationPassword(context_, ui_, entries_[index].alias)) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  // After the erase the old index would point at the following entry, so the selection is cleared
  // before the texts are rebuilt.
  data.selection = -1;
  ShowItems();
  SetModified();
}

void AliasesPage::OnApply() {
  // The save replaces the whole list, so applying a page that was never opened would write an
  // empty list over the stored aliases.
  if (!loaded_) return;
  if (common::AliasStore(context_.settings).SaveAliasList(entries_) != common::StoreStatus::kOk)
    ui_.Message(context_.texts(kMsgAliasesNotSaved), gui::MessageIcon::kError, {});
}

}  // namespace orvel::control
