/*
 * Runs the wizard's page logic: what happens when a page is shown or left, and which page follows.
 * The pages share one WizardContext; Next turns a page's answers into a summary piece in the
 * state, and the confirmation page joins the pieces. The kind accepted on the first page picks the
 * branch: a local group page, a directory page, or straight to the name servers, where the
 * branches meet again. From there on the pages follow the sheet's order.
 */
#include "wizard/wizard_pages.h"

#include <algorithm>
#include <memory>

#include "platform/accounts/account_lookup.h"
#include "platform/accounts/account_rights.h"
#include "platform/text/ascii_case.h"
#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

// What a summary piece may hold (its buffer, with the terminating zero).
constexpr std::size_t kPieceLimit = 1023;

// The first page has nothing before it, which matches its OnWizardBack staying on the page.
constexpr gui::WizardButtons kNextOnly{.back = false, .next = true, .finish = false};
constexpr gui::WizardButtons kBackNext{.back = true, .next = true, .finish = false};
constexpr gui::WizardButtons kBackNextFinish{.back = true, .next = true, .finish = true};

// The list's entry that begins with `text` becomes the field's text (as a
// drop-down list selects by prefix); without one the field stays.
void SelectByPrefix(const std::vector<std::string>& items, std::string_view text, std::string& field) {
  // Case is ignored and the first match in list order wins: "mail" takes "MailAdmins" if that
  // stands before "Mail".
  const auto it = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
    return platform::StartsWithNoCase(item, text);
  });
  if (it != items.end()) field = *it;
}

std::string StoredMailGroup(const WizardContext& context) {
  return admin::Read(context.settings, admin::setting::kMailGroup);
}

// Cuts at a character boundary, so that a cut text stays valid UTF-8.
std::string CutTo(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The loop below steps back while the first byte to be dropped is a UTF-8 continuation byte.
  // With a limit of 1023 and a three-byte character starting at 1022, byte 1023 is a continuation,
  // so the end moves to 1022 and the whole character goes.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

GroupAccess GroupAccess::System() {
  GroupAccess access;
  access.create = [](std::string_view group, std::string_view comment) {
    return platform::CreateLocalGroup({}, group, comment);
  };
  access.list = [] {
    std::vector<std::string> groups;
    // On failure the list is emptied, so a partly filled one never reaches the pages.
    if (platform::LocalGroupEnum(&groups) != 0) groups.clear();
    return groups;
  };
  return access;
}

std::string Page::Caption() const { return context_.texts.Format(kStepCaption, {step_}); }

std::string Page::Piece(int string_id, std::initializer_list<std::string_view> fields) const {
  return CutTo(context_.texts.Format(string_id, fields), kPieceLimit);
}

void KindPage::OnSetActive() { SetButtons(kNextOnly); }

int KindPage::OnWizardNext() {
  WizardState& state = context_.state;
  // Later pages follow this copy, so a new click on the first page counts only once Next is
  // pressed. A value above the last kind is brought down to it: 7 becomes 2, the directory
  // accounts.
  state.kind = std::min(answers().kind, kDirectoryAccounts);
  switch (state.kind) {
    case kLocalAccounts:
      state.account_piece = context_.texts(kSummaryLocalAccounts);
      return kLocalGroupPage;
    case kDirectoryAccounts:
      state.account_piece = context_.texts(kSummaryDirectoryAccounts);
      return kDirectoryPage;
    default:
      state.account_piece = context_.texts(kSummaryOwnDatabase);
      return kDnsPage;
  }
}

void LocalGroupPage::OnFirstShow() {
  const std::string group = StoredMailGroup(context_);
  // The group is made before the list is read, so that a new one can be found and selected below.
  // The status is ignored: a group that exists already, or one that could not be made, does not
  // stop the page.
  if (context_.groups.create) context_.groups.create(group, context_.texts(kMailGroupComment));
  OnDropDown();
  SelectByPrefix(answers().local_groups, group, answers().local_group);
}

void LocalGroupPage::OnSetActive() { SetButtons(kBackNext); }

void LocalGroupPage::OnDropDown() {
  // Calling an empty std::function throws, so an access without a list function gives an empty
  // list instead.
  answers().local_groups = context_.groups.list ? context_.groups.list() : std::vector<std::string>{};
}

int LocalGroupPage::OnWizardNext() {
  context_.state.group_piece = Piece(kSummaryGroup, {answers().local_group});
  return kDnsPage;
}

void DirectoryPage::OnSetActive() { SetButtons(kBackNext); }

void DirectoryPage::OnDropDown() {
  // A directory's controller is this machine: the group is one of its
  // groups, whatever directory name is given.
  const std::string group = StoredMailGroup(context_);
  if (context_.groups.create) context_.groups.create(group, context_.texts(kMailGroupComment));
  // Reads the list only after the group was created. Nothing is selected, so the group field keeps
  // its text.
  OnDirectoryLeft();
}

void DirectoryPage::OnDirectoryLeft() {
  answers().directory_groups = context_.groups.list ? context_.groups.list() : std::vector<std::string>{};
}

int DirectoryPage::OnWizardNext() {
  context_.state.directory_piece = Piece(kSummaryDirectory, {answers().directory, answers().directory_group});
  return kDnsPage;
}

void DnsPage::OnSetActive() { SetButtons(kBackNext); }

int DnsPage::OnWizardNext() {
  // Fields left empty still keep their line in the summary, with nothing after the label.
  const auto& dns = answers().dns;
  context_.state.dns_piece = Piece(kSummaryDns, {dns[0], dns[1], dns[2]});
  return gui::kNeighbourPage;
}

int DnsPage::OnWizardBack() {
  // Both group pages stand before this one in the sheet, so the neighbour would be the directory
  // page for every kind. Back therefore goes by the accepted kind.
  switch (context_.state.kind) {
    case kLocalAccounts:
      return kLocalGroupPage;
    case kDirectoryAccounts:
      return kDirectoryPage;
    default:
      return kKindPage;
  }
}

gui::ControlStates DomainsPage::Enable() const {
  // For system accounts the first row's address is closed too, not only rows two and three.
  const bool all = context_.state.kind == kOwnDatabase;
  gui::ControlStates states;
  gui::SetEnabled(states, "row_1", true);
  gui::SetEnabled(states, "name_1", true);
  for (const char* control : {"address_1", "row_2", "name_2", "address_2", "row_3", "name_3", "address_3"}) {
    gui::SetEnabled(states, control, all);
  }
  return states;
}

int DomainsPage::OnWizardNext() {
  const auto& n = answers().domain_names;
  const auto& a = answers().domain_addresses;
  // Name and address alternate because the string's placeholders stand in pairs, one pair to a
  // line.
  context_.state.domains_piece = Piece(kSummaryDomains, {n[0], a[0], n[1], a[1], n[2], a[2]});
  return gui::kNeighbourPage;
}

int PostmasterPage::OnWizardNext() {
  context_.state.postmaster_piece = Piece(kSummaryPostmaster, {answers().postmaster});
  return gui::kNeighbourPage;
}

int ParallelPage::OnWizardNext() {
  context_.state.spool_piece = Piece(kSummarySpool, {answers().spool_folder, answers().computer});
  return gui::kNeighbourPage;
}

void ParallelPage::OnView(gui::Ui& ui) {
  const std::optional<std::string> folder = ui.ChooseFolder({}, answers().spool_folder);
  // No folder chosen leaves the field as it was.
  if (!folder) return;
  answers().spool_folder = *folder;
  if (answers().spool_folder.empty() || answers().spool_folder.back() != '/') answers().spool_folder += '/';
}

void ConfirmPage::OnSetActive() {
  // Pieces of a branch the user has since left stay in the state. After Local, Back and then
  // Directory, group_piece is still filled, so the kind decides which of the two is shown.
  const WizardState& s = context_.state;
  std::string summary = s.account_piece;
  if (s.kind == kLocalAccounts) summary += s.group_piece;
  if (s.kind == kDirectoryAccounts) summary += s.directory_piece;
  summary += s.dns_piece + s.domains_piece + s.postmaster_piece + s.spool_piece;
  answers().summary = std::move(summary);
  SetButtons(kBackNextFinish);
}

int ConfirmPage::OnWizardBack() {
  // The domains, postmaster and parallel pages set no buttons and keep those they find. Without
  // this, Finish would stay on offer after going back from here.
  SetButtons(kBackNext);
  return gui::kNeighbourPage;
}

gui::WizardSheet BuildWizardSheet(WizardContext& context) {
  // The order of the pages matters: kNeighbourPage leads to the next or previous one added. Each
  // page keeps a reference to the context, so the context must outlive the sheet.
  gui::WizardSheet sheet(std::string(kSheetWindow), std::string(context.texts(kSheetTitle)));
  sheet.AddPage(std::make_unique<KindPage>(context));
  sheet.AddPage(std::make_unique<LocalGroupPage>(context));
  sheet.AddPage(std::make_unique<DirectoryPage>(context));
  sheet.AddPage(std::make_unique<DnsPage>(context));
  sheet.AddPage(std::make_unique<DomainsPage>(context));
  sheet.AddPage(std::make_unique<PostmasterPage>(context));
  sheet.AddPage(std::make_unique<ParallelPage>(context));
  sheet.AddPage(std::make_unique<ConfirmPage>(context));
  return sheet;
}

}  // namespace orvel::wizard
