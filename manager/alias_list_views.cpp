/*
 * Shows and edits the aliases or the mailing lists of one domain, and moves them to and from
 * tab-separated text files. Load fixes the domain and kind and fills one of two row vectors; the
 * handlers then branch on that kind. Changes go to the alias or list store and not to the rows, so
 * each handler that changes something ends by loading again. Row indices are therefore good only
 * until the next Load. An export line is built and an import line taken apart by position, so the
 * field order must stay the same on both sides.
 */
#include "manager/alias_list_views.h"

#include <algorithm>
#include <fstream>

#include "admin/account_source.h"
#include "admin/admin_strings.h"
#include "admin/list_detail.h"
#include "common/accounts/account_db.h"
#include "common/accounts/account_name_rule.h"
#include "common/accounts/secret_text.h"
#include "common/lists/list_store.h"
#include "common/mailtext/address_text.h"
#include "common/mailtext/scrambled_text.h"
#include "manager/account_list_view.h"
#include "manager/manager_strings.h"
#include "manager/operation_password.h"
#include "platform/accounts/account_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::manager {
namespace {

std::string LocalPart(std::string_view name) { return std::string(common::LocalPartOf(name)); }

// Empty fields are kept, since the callers address fields by position: "a", tab, tab, "b" gives
// three fields with an empty one in the middle. An empty line gives one empty field, so the result
// is never empty.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Reads leading digits and stops at the first other character: "12x" gives 12, while "" and "-1"
// give 0. A damaged number field thus counts as its leading digits or zero and does not refuse the
// line.
std::uint32_t Number(const std::string& text) {
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// `opened` tells a file that cannot be read from one without lines, as both return an empty
// vector. Blank lines are dropped here, so the importers do not count them as refused.
std::vector<std::string> ReadLines(const std::string& path, bool& opened) {
  std::ifstream in(path, std::ios::binary);
  opened = static_cast<bool>(in);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the LF. The CR of a CR LF ending has to go too, or it would stay
    // attached to the last field, such as an alias target.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

gui::FileChoice Choice(std::string_view title, bool save) {
  gui::FileChoice choice;
  choice.title = title;
  choice.patterns = "TXT Files (*.txt)|*.txt|All Files (*)|*";
  choice.save = save;
  return choice;
}

}  // namespace

// Returns 0 for an acceptable text, else the id of the message to show.
int NameTextRefusal(std::string_view text, bool allow_asterisk) {
  // The account-name rule, where an alias may also hold "@" and "*".
  std::string checked(text);
  // The extra characters are swapped for a harmless letter in a copy, so the shared name rule can
  // judge the rest. With `allow_asterisk`, "*@b.org" is checked as "aab.org"; without it the "*"
  // stays and is left to the rule.
  for (char& c : checked)
    if (c == '@' || (allow_asterisk && c == '*')) c = 'a';
  switch (common::FindAccountNameFault(checked, 0)) {
    case common::AccountNameFault::kNone:
      return 0;
    case common::AccountNameFault::kEmpty:
      return kMsgAccountBlank;
    case common::AccountNameFault::kOnlyBlanks:
      return kMsgOnlySpace;
    case common::AccountNameFault::kOnlyPeriod:
      return kMsgOnlyPeriod;
    case common::AccountNameFault::kTrailingBlank:
      return kMsgTrailingSpace;
    default:
      return kMsgInvalidCharacter;
  }
}

std::optional<gui::FieldError> AliasDialog::OnOK() const {
  // The alias is tested before the address and the first refusal is returned, so one faulty field
  // is named at a time. A target may hold "@" and "*" just as an alias may.
  for (const auto& [control, text] : {std::pair{"alias", &data.alias}, std::pair{"address", &data.address}}) {
    if (const int refusal = NameTextRefusal(*text, true))
      return gui::FieldError{control, std::string(texts_(refusal))};
  }
  return std::nullopt;
}

std::string AliasListLine(const common::AliasEntry& entry) {
  return entry.alias + "\t" + entry.mapped_to + "\r\n";
}

// Writes 19 fields: seven texts, then twelve numbers, in the order ParseMailingListLine reads by
// index. Unset optional values become empty fields, so after an import they are set but empty.
std::string FormatMailingListLine(const std::string& list, const common::ListSettings& s) {
  std::string password = s.list_password.value_or("");
  // The password leaves only scrambled (a stored scrambled one as it is).
  if (!password.empty()) password = common::ScrambleText(password);
  // The last two fields hold one division and a flag for its kind. A `max_divide` of 50 is written
  // as 1 and 50; a `max_divide` of 0 with a `domain_divide` of 10 is written as 0 and 10.
  const bool equal = s.max_divide != 0;
  std::string line = list + "\t" + password + "\t" + s.ml_token + "\t" + s.list_save_folder + "\t" +
                     s.moderator.value_or("") + "\t" + s.bounces_to.value_or("") + "\t" + s.auto_module;
  for (std::uint32_t n :
       {s.no_from, s.reply_to, s.extend_header, s.ml_id, s.list_save, s.bounce_action,
        s.moderator_control_join, s.moderator_control_leave, common::WhoCanSendToField(s.who_can_send),
        s.no_reply, equal ? 1u : 0u, equal ? s.max_divide : s.domain_divide})
    line += "\t" + std::to_string(n);
  common::WipeSecret(password);
  return line + "\r\n";
}

// On false, `list` and `s` are untouched, because every test comes before the first assignment. On
// true `list_password` is set, perhaps to an empty text, and ImportLists relies on that when it
// wipes the password.
bool ParseMailingListLine(std::string_view line, std::string& list, common::ListSettings& s) {
  const std::vector<std::string> f = SplitTabs(std::string(line));
  // Index 18 is the highest one read below, so fewer than 19 fields cannot be used. Further fields
  // are ignored.
  if (f.size() < 19) return false;
  std::string password = common::UnscrambleText(f[1]);
  // A password is one line of text, and never looks scrambled itself.
  const bool usable =
      (password.empty() || static_cast<unsigned char>(password.front()) != 0xFF) &&
      std::none_of(password.begin(), password.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (!usable) {
    common::WipeSecret(password);
    return false;
  }
  list = f[0];
  s.list_password = std::move(password);
  s.ml_token = f[2];
  s.list_save_folder = f[3];
  s.moderator = f[4];
  s.bounces_to = f[5];
  s.auto_module = f[6];
  s.no_from = Number(f[7]);
  s.reply_to = Number(f[8]);
  s.extend_header = Number(f[9]);
  s.ml_id = Number(f[10]);
  s.list_save = Number(f[11]);
  s.bounce_action = Number(f[12]);
  s.moderator_control_join = Number(f[13]);
  s.moderator_control_leave = Number(f[14]);
  s.who_can_send = common::FieldToWhoCanSend(Number(f[15]));
  s.no_reply = Number(f[16]);
  // Reverses the flag and division pair. 1 and 50 give a `max_divide` of 50; 0 and 10 give a
  // `max_divide` of 0. `domain_divide` takes the number in both cases.
  const std::uint32_t division = Number(f[18]);
  s.max_divide = Number(f[17]) != 0 ? division : 0;
  s.domain_divide = division;
  return true;
}

// The list dialog takes its wording from the admin string table, so that table is opened here in
// the language of the manager's own texts.
AliasListView::AliasListView(ManagerContext& context, gui::Ui& ui)
    : context_(context), ui_(ui), list_texts_(admin::AdminStrings(), context.texts.language()) {}

// Any kind other than exactly "Aliases" is handled as mailing lists throughout the view.
bool AliasListView::aliases() const { return kind_ == "Aliases"; }

std::size_t AliasListView::size() const { return aliases() ? alias_rows_.size() : list_rows_.size(); }

// An alias row has two columns and a list row one. at() throws for a row outside the loaded ones,
// unlike the handlers, which skip such indices.
std::vector<std::string> AliasListView::Columns(std::size_t row) const {
  if (aliases()) return {alias_rows_.at(row).alias, alias_rows_.at(row).mapped_to};
  return {list_rows_.at(row)};
}

// Both vectors are cleared first, so a change of kind or an empty domain leaves no old rows
// behind.
void AliasListView::Load(std::string_view domain, std::string_view kind) {
  domain_ = domain;
  kind_ = kind;
  alias_rows_.clear();
  list_rows_.clear();
  if (domain_.empty()) return;
  if (aliases()) {
    alias_rows_ = common::AliasStore(context_.settings).ListAliasesOfDomain(domain_);
  } else {
    list_rows_ = common::ListStore(context_.settings).ListNamesOfDomain(domain_, false);
  }
}

// Finds rows again by name, without regard to case, for instance after a reload has moved them.
// The result follows row order, not the order of `names`, and names without a row are left out.
std::vector<std::size_t> AliasListView::IndicesOf(const std::vector<std::string>& names) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < size(); ++i) {
    const std::string& name = aliases() ? alias_rows_[i].alias : list_rows_[i];
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& n) { return platform::EqualNoCase(n, name); }))
      out.push_back(i);
  }
  return out;
}

bool AliasListView::NoDomain() {
  if (!domain_.empty()) return false;
  ui_.Message(context_.texts(kMsgSelectDomain), gui::MessageIcon::kExclamation,
              context_.texts(kAccountCaption));
  return true;
}

bool AliasListView::InDomain(std::string& name) {
  if (name.find('@') == std::string::npos) {
    name += "@" + domain_;
    return true;
  }
  if (platform::EqualNoCase(common::DomainOf(name), domain_)) return true;
  ui_.Message(context_.texts(kMsgDomainInvalid), gui::MessageIcon::kExclamation,
              context_.texts(kAccountCaption));
  return false;
}

// A null `row` adds an alias; otherwise that entry is changed. Cancel and the refusals return
// before anything is stored, so the rows need no reload then.
void AliasListView::EditAlias(const common::AliasEntry* row) {
  const gui::Texts& t = context_.texts;
  AliasDialog dialog(t);
  if (row != nullptr) dialog.data = {row->alias, row->mapped_to};
  if (!ui_.RunDialog(dialog)) return;
  std::string alias = dialog.data.alias;
  if (!InDomain(alias)) return;
  const common::AliasStore store(context_.settings);
  // Another alias of that whole name (the row itself aside) is refused.
  common::AliasEntry found;
  // Keys are compared and not names, so an alias keeping its name, or changing only its case,
  // finds itself and passes. For a new alias any hit is a clash.
  if (store.FindAlias(alias, found) && (row == nullptr || found.key != row->key)) {
    ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, t(kAccountCaption));
    return;
  }
  const common::StoreStatus status =
      row == nullptr ? store.AddAlias(alias, dialog.data.address)
                     : store.RewriteAliasKey(row->key, row->alias, alias, dialog.data.address);
  if (status != common::StoreStatus::kOk)
    ui_.Message(t(kMsgNotStored), gui::MessageIcon::kExclamation, t(kAccountCaption));
  Load(domain_, kind_);
}

// A null `row` creates a list. The name passes the account name rule, the domain test, the search
// for an equal account and the search for an equal list, and only then is the store changed.
void AliasListView::EditList(const std::string* row) {
  const gui::Texts& t = context_.texts;
  const common::ListStore store(context_.settings);
  const std::string stored = row != nullptr ? *row : std::string();
  admin::ListDetailDialog dialog({context_.settings, list_texts_, ui_, context_.run.program_folder}, stored,
                                 true);
  if (row != nullptr) {
    dialog.Load(store.ReadListSettings(stored));
  } else {
    // A new list: the dialog's defaults, not the delivery agent's division.
    common::ListSettings defaults;
    defaults.list_password = "";
    dialog.Load(defaults);
  }
  if (!ui_.RunDialog(dialog) || dialog.data.name.empty()) return;
  std::string name = dialog.data.name;
  // Only the part before "@" is subject to the account name rule, and CheckAccountName returns 0
  // for a refusal. InDomain comes next because the list store calls below work with the whole
  // name.
  if (CheckAccountName(context_, ui_, LocalPart(name)) == 0) return;
  if (!InDomain(name)) return;
  // A list may not carry an account's name: of the domain's own accounts,
  // or of the machine's accounts with the other sources.
  bool account = false;
  if (admin::ReadAccountSource(context_.settings).backend == AccountBackend::kAccountDb) {
    common::AccountRecord record;
    const auto db = common::AccountDbPath(
        common::AccountDbFolder(admin::Read(context_.settings, admin::setting::kMembership),
                                context_.run.program_folder),
        domain_);
    account = !db.empty() && common::FindAccountRecord(db, LocalPart(name), record) == 1;
  } else {
    platform::AccountInfo info;
    account = platform::UserGetInfo(LocalPart(name), &info) == platform::kNerrSuccess;
  }
  if (account) {
    ui_.Message(t(kMsgOverlapsAccount), gui::MessageIcon::kExclamation, t(kAccountCaption));
    return;
  }
  const bool renamed = row != nullptr && !platform::EqualNoCase(name, stored);
  if ((row == nullptr || renamed) && store.ListExists(name)) {
    ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, t(kAccountCaption));
    return;
  }
  // The list must exist under its final name before the settings are written to it. When creating
  // or renaming fails, Write is skipped and the first error is the one kept.
  common::StoreStatus status = common::StoreStatus::kOk;
  if (row == nullptr) status = store.CreateList(name);
  if (renamed) status = store.RenameList(stored, name);
  if (status == common::StoreStatus::kOk) status = dialog.Write(name);
  if (status != common::StoreStatus::kOk)
    ui_.Message(t(kMsgNotStored), gui::MessageIcon::kExclamation, t(kAccountCaption));
  common::WipeSecret(dialog.data.list_password);
  Load(domain_, kind_);
}

void AliasListView::OnAdd() {
  if (NoDomain()) return;
  if (aliases())
    EditAlias(nullptr);
  else
    EditList(nullptr);
}

// Each selected row gets its own dialog, and cancelling one goes on to the next. Indices beyond
// the loaded rows are dropped.
void AliasListView::OnUpdate(const std::vector<std::size_t>& selected) {
  if (NoDomain() || selected.empty()) return;
  // Rows are read again after each change: take copies first.
  if (aliases()) {
    std::vector<common::AliasEntry> rows;
    for (std::size_t i : selected)
      if (i < alias_rows_.size()) rows.push_back(alias_rows_[i]);
    for (const common::AliasEntry& row : rows) EditAlias(&row);
  } else {
    std::vector<std::string> rows;
    for (std::size_t i : selected)
      if (i < list_rows_.size()) rows.push_back(list_rows_[i]);
    for (const std::string& row : rows) EditList(&row);
  }
}

void AliasListView::OnDelete(const std::vector<std::size_t>& selected) {
  if (NoDomain()) return;
  const gui::Texts& t = context_.texts;
  if (size() == 0) {
    ui_.Message(t(kMsgEmptyAccount), gui::MessageIcon::kExclamation, {});
    return;
  }
  const std::unique_ptr<gui::Progress> progress =
      ui_.StartProgress(t(kAppTitle), t(aliases() ? kMsgAliasesDeleting : kMsgListsDeleting),
                        static_cast<int>(selected.size()));
  DeleteConfirmation confirm(t, ui_);
  int done = 0;
  // The rows are not reloaded inside this loop. The indices in `selected` and the reference `row`
  // depend on that; a Load after each deletion would shift the remaining rows.
  for (std::size_t i : selected) {
    if (progress) progress->Update(done++, {});
    if (i >= size()) continue;
    if (aliases()) {
      const common::AliasEntry& row = alias_rows_[i];
      // A row that is not confirmed is passed over and the loop goes on with the next one.
      if (!confirm.Confirm(row.alias)) continue;
      common::AliasStore(context_.settings).DeleteAliasKey(row.key, row.alias);
    } else {
      if (!confirm.Confirm(list_rows_[i])) continue;
      common::ListStore(context_.settings).DeleteList(list_rows_[i]);
    }
  }
  Load(domain_, kind_);
}

void AliasListView::OnExport() {
  if (NoDomain()) return;
  const gui::Texts& t = context_.texts;
  std::optional<std::string> path = ui_.ChooseFile(Choice(t(kExportCaption), true));
  if (!path) return;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  // Loads again so that the file shows what the store holds now, not what the view last displayed.
  Load(domain_, kind_);
  if (aliases()) {
    for (const common::AliasEntry& e : alias_rows_) out << AliasListLine(e);
  } else {
    for (const std::string& list : list_rows_) {
      common::ListSettings s = common::ListStore(context_.settings).ReadListSettings(list);
      out << FormatMailingListLine(list, s);
      if (s.list_password) common::WipeSecret(*s.list_password);
    }
  }
  out.flush();
  // One test covers both a failed open and a failed write, because the stream keeps its error
  // state. The flush before it makes errors of still buffered text show up in time.
  if (!out) ui_.Message(t.Format(kMsgFileFailed, {*path}), gui::MessageIcon::kExclamation, {});
}

void AliasListView::OnImport() {
  if (NoDomain()) return;
  const gui::Texts& t = context_.texts;
  const std::optional<std::string> path = ui_.ChooseFile(Choice(t(kImportCaption), false));
  if (!path) return;
  bool opened = false;
  const std::vector<std::string> lines = ReadLines(*path, opened);
  if (!opened) {
    ui_.Message(t.Format(kMsgFileFailed, {*path}), gui::MessageIcon::kExclamation, {});
    return;
  }
  if (aliases())
    ImportAliases(lines);
  else
    ImportLists(lines);
  // Runs after partly refused imports too, so the view shows the lines that were accepted.
  Load(domain_, kind_);
}

// Lines are handled one by one, and a refused line does not stop the rest. Of three lines, one
// new, one already stored and one without a tab, the first is added, the second skipped silently
// and the third counted, so the message reports 1.
void AliasListView::ImportAliases(const std::vector<std::string>& lines) {
  const common::AliasStore store(context_.settings);
  int refused = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = SplitTabs(line);
    common::AliasEntry found;
    if (f.size() < 2) {
      ++refused;
      continue;
    }
    // An alias stored already (its whole name, any case) is left alone.
    if (store.FindAlias(f[0], found)) continue;
    if (store.AddAlias(f[0], f[1]) != common::StoreStatus::kOk) ++refused;
  }
  if (refused > 0)
    ui_.Message(context_.texts.Format(kMsgLinesRefused, {std::to_string(refused)}),
                gui::MessageIcon::kExclamation, {});
}

void AliasListView::ImportLists(const std::vector<std::string>& lines) {
  const common::ListStore store(context_.settings);
  int refused = 0;
  for (const std::string& line : lines) {
    std::string name;
    common::ListSettings s;
    // The order of the tests matters: parsing fills `name`, the name rule then checks it, and only
    // a name that passed reaches CreateList. A failure of any of them counts the line once.
    if (!ParseMailingListLine(line, name, s) || NameTextRefusal(LocalPart(name), false) != 0 ||
        store.CreateList(name) != common::StoreStatus::kOk) {
      ++refused;
      continue;
    }
    // The same rules as the dialog: a module by base name, the archive
    // below the spool folder.
    const std::string module = s.auto_module.substr(0, s.auto_module.find(' '));
    // These two settings have no field in the import line. They are taken from the list just
    // created, or the write below would replace them with the defaults of `s`.
    const common::ListSettings kept = store.ReadListSettings(name);
    s.deletes_attachment = kept.deletes_attachment;
    s.moderator_key = kept.moderator_key;
    // The tests run left to right and stop at the first failure, so the settings are written only
    // when the archive folder and module name have both passed.
    if (!common::IsArchiveFolderBelowSpool(context_.settings.spool_root(), s.list_save_folder) ||
        (!module.empty() && module.find_first_of("/\\\"") != std::string::npos) ||
        store.WriteListSettings(name, s) != common::StoreStatus::kOk)
      ++refused;
    common::WipeSecret(*s.list_password);
  }
  if (refused > 0)
    ui_.Message(context_.texts.Format(kMsgLinesRefused, {std::to_string(refused)}),
                gui::MessageIcon::kExclamation, {});
}

}  // namespace orvel::manager
