// The account manager's views of a domain's aliases and mailing lists:
// what the list on the right shows while a domain's "Aliases" or "MList"
// node is selected, and the commands add, update, delete, export and
// import of those rows. Every change goes through the alias and list
// stores at once (the same layout the control panel and the services use).
//
// Update and delete act on the selected rows: each row keeps the alias's
// key and text, and the store changes a key only while it still holds
// that alias. Names compare whole (never as a prefix) and without regard
// to case; an alias or list must belong to the domain shown (or carry no
// domain). A list renamed in its dialog moves with its members, so no
// second list is left. The list detail dialog is the control panel's; the
// export writes each list's password scrambled, never plain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "gui/dialog_model.h"
#include "gui/string_table.h"
#include "gui/ui.h"
#include "manager/manager_context.h"

namespace orvel::manager {

// The check of an alias, its target or a list name as typed: 0 when it
// passes, else the number of the message that refuses it (blank, invalid
// character, blanks only, a single period, a blank at the end). Lists
// refuse "*" too.
int NameTextRefusal(std::string_view text, bool allow_asterisk);

// "Aliases": one alias and the address it maps to.
class AliasDialog : public gui::DialogModel {
 public:
  explicit AliasDialog(const gui::Texts& texts) : texts_(texts) {}
  [[nodiscard]] std::string_view WindowName() const override { return "AliasDialog"; }
  struct Data {
    std::string alias;
    std::string address;
  } data;
  // Both fields checked; a refusal keeps the dialog open.
  [[nodiscard]] std::optional<gui::FieldError> OnOK() const;

 private:
  const gui::Texts& texts_;
};

// The alias export line: "alias\ttarget\r\n".
std::string AliasListLine(const common::AliasEntry& entry);
// The list export line (19 tab-separated fields, CR LF) of a list's values:
// the password scrambled (a stored scrambled one as it is), DeletesAttachment
// and ModeratorKey left out.
std::string FormatMailingListLine(const std::string& list, const common::ListSettings& settings);
// One such line read back (its line end cut): false when it has fewer than
// 19 fields or a password that is no line of text. Numbers are their leading decimal digits; the posting
// field becomes WhoCanSend, the delivery fields MaxDivide and DomainDivide; the password is unscrambled.
// Fields it lacks keep what `settings` holds.
bool ParseMailingListLine(std::string_view line, std::string& list, common::ListSettings& settings);

class AliasListView {
 public:
  AliasListView(ManagerContext& context, gui::Ui& ui);

  // The rows of a domain's aliases (kind "Aliases") or lists ("MList").
  void Load(std::string_view domain, std::string_view kind);
  [[nodiscard]] const std::string& domain() const { return domain_; }
  [[nodiscard]] const std::string& kind() const { return kind_; }
  [[nodiscard]] bool aliases() const;
  // The texts of a row's columns (alias and target; or the list's name).
  [[nodiscard]] std::vector<std::string> Columns(std::size_t row) const;
  [[nodiscard]] std::size_t size() const;

  // The rows named (whole names, without regard to case), in row order.
  [[nodiscard]] std::vector<std::size_t> IndicesOf(const std::vector<std::string>& names) const;

  void OnAdd();
  void OnUpdate(const std::vector<std::size_t>& selected);
  void OnDelete(const std::vector<std::size_t>& selected);
  void OnExport();
  void OnImport();

  [[nodiscard]] const std::vector<common::AliasEntry>& alias_rows() const { return alias_rows_; }
  [[nodiscard]] const std::vector<std::string>& list_rows() const { return list_rows_; }

 private:
  bool NoDomain();
  // The alias or list name completed with the domain; false (after the
  // message) when it names another domain.
  bool InDomain(std::string& name);
  void EditAlias(const common::AliasEntry* row);
  void EditList(const std::string* row);
  void ImportAliases(const std::vector<std::string>& lines);
  void ImportLists(const std::vector<std::string>& lines);

  ManagerContext& context_;
  gui::Ui& ui_;
  gui::Texts list_texts_;  // the list dialog's texts (the control panel's table)
  std::string domain_;
  std::string kind_;
  std::vector<common::AliasEntry> alias_rows_;
  std::vector<std::string> list_rows_;
};

}  // namespace orvel::manager
