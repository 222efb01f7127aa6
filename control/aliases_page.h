// The "Aliases" page: every alias of the installation in one list, edited
// in memory and written as a whole at the sheet's Apply (renumbered from
// 1, through the alias store, which never loses an alias on a crash).
//
// The list keeps each alias and target as typed, apart from the text shown
// ("\"alias\" -> \"target\""), so a double quote in either never splits an
// entry wrongly. Delete acts on the selected entry and asks the operation
// password of that entry's domain, whatever the fields hold.
#pragma once

#include <string>
#include <vector>

#include "common/lists/alias_store.h"
#include "control/control_context.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

// The text of a list entry.
std::string AliasEntryText(const common::AliasEntry& entry);

struct AliasesPageData {
  std::vector<std::string> items;  // the shown texts, one per entry
  int selection = -1;
  std::string name;
  std::string target;
};

class AliasesPage : public gui::PageModel {
 public:
  AliasesPage(const ControlContext& context, gui::Ui& ui) : context_(context), ui_(ui) {}

  [[nodiscard]] std::string_view WindowName() const override { return "AliasesPage"; }
  [[nodiscard]] std::string Caption() const override;
  // The first time: the stored aliases.
  void OnSetActive() override;
  // Writes the list (nothing when the page was never filled).
  void OnApply() override;

  void OnSelect();
  // Replaces the selected entry when its alias equals the name exactly,
  // else appends; a name or target holding a control character is refused
  // with a message.
  void OnAdd();
  void OnDelete();

  [[nodiscard]] const std::vector<common::AliasEntry>& entries() const { return entries_; }
  AliasesPageData data;

 private:
  void ShowItems();

  ControlContext context_;
  gui::Ui& ui_;
  std::vector<common::AliasEntry> entries_;
  bool loaded_ = false;
};

}  // namespace orvel::control
