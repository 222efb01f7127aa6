/*
 * Keeps the tree of domains in step with the stored domain list, the domain values and the account
 * databases or system groups. The account source is chosen before the tree is filled, because
 * filling may create a system group for a listed name. A domain owns four consecutive entries of
 * nodes_, so node / 4 is its index and index * 4 its first node, and the commands count on that.
 * Adding and renaming change the stored list before nodes_, so a refusal leaves the tree as it
 * was. Observers are told only after nodes_ has changed, so they can read the new state from it.
 */
#include "manager/domain_document.h"

#include <fcntl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "admin/account_source.h"
#include "admin/admin_strings.h"
#include "admin/domain_detail.h"
#include "common/accounts/account_db.h"
#include "common/accounts/account_db_writer.h"
#include "common/accounts/domain_store.h"
#include "common/mailbox/mailbox_folder.h"
#include "manager/manager_strings.h"
#include "manager/operation_password.h"
#include "mirror/reserved_name.h"
#include "platform/accounts/account_admin.h"
#include "platform/accounts/account_rights.h"
#include "platform/files/folder_lookup.h"

namespace orvel::manager {
namespace {

namespace fs = std::filesystem;

// The keys the domain values are written into exist from the start.
constexpr const char* kDomainKeys[] = {
    "SOFTWARE\\ORVEL\\ZEB\\Domain",
    "SOFTWARE\\ORVEL\\ZEB\\Domain\\AcountNumber",
    "SOFTWARE\\TRALM\\ZEB\\Domain\\Operation",
    "SOFTWARE\\ORVEL\\ZEB\\Domain\\SmtpIP",
    "SOFTWARE\\ORVEL\\ZEB\\Domain\\Pop3IP",
    "SOFTWARE\\ORVEL\\ZEB\\Domain\\Imap4IP",
    "SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder",
    "SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN",
};

// An empty or unknown kind falls through to kAll, the page that update, delete and rename ask for
// too.
common::OperationPage PageOfKind(std::string_view kind) {
  if (kind == kUserKind) return common::OperationPage::kUsers;
  if (kind == kAliasesKind) return common::OperationPage::kAliases;
  if (kind == kListKind) return common::OperationPage::kLists;
  return common::OperationPage::kAll;
}

// The file name is kept beside the domain name in the node, so both must be set together, as
// AppendDomain and SetDomainName do.
std::string IdxName(std::string_view domain) { return std::string(domain) + ".idx"; }

// The base DN row of the Domain dialog shows only with the directory as the
// account source.
bool ShowsBaseDn(const ManagerContext& context) {
  // The setting is read again at each call instead of taken from source_, so the dialog follows
  // what is stored at that moment.
  return admin::ReadAccountSource(context.settings).backend == AccountBackend::kLdap;
}

}  // namespace

// Observers run at once, in the order they were added, before the command goes on. An observer
// must not add another from inside this call: push_back could move the vector that the loop is
// walking.
void DomainDocument::Notify(DocumentEvent event, std::size_t domain) {
  const DocumentChange change{event, domain};
  for (const Observer& observer : observers_) observer(change);
}

// Observers have to be added before this runs to receive its title and fill events. The order
// matters: the title and the tree both depend on source_.
void DomainDocument::Start() {
  nodes_.clear();
  source_ = SelectAccountMode(context_, ui_, false);
  for (const char* key : kDomainKeys) context_.settings.CreateRegKey(key);
  title_ = AccountModeTitle(context_, source_.backend);
  Notify(DocumentEvent::kTitle);
  FillDomainTree();
}

std::string DomainDocument::Label(int node) const {
  // The sign is tested before the cast, since kRootNode (-1) would turn into a huge unsigned
  // index. The root and a number past the end both get the root's text.
  if (node < 0 || static_cast<std::size_t>(node) >= nodes_.size())
    return std::string(context_.texts(kDomainLists));
  const TreeNode& n = nodes_[static_cast<std::size_t>(node)];
  return n.kind.empty() ? n.domain : n.kind;
}

// Compares exactly, case included, unlike OverlapsAnother. An empty kind finds the domain node
// itself.
int DomainDocument::FindNode(std::string_view domain, std::string_view kind) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].domain == domain && nodes_[i].kind == kind) return static_cast<int>(i);
  }
  return kRootNode;
}

void DomainDocument::AppendDomain(const std::string& name) {
  // The order is fixed: the domain node with its empty kind comes first, then users, aliases and
  // lists. The third domain (index 2) thus takes nodes 8 to 11, with its aliases at 10.
  for (std::string_view kind : {std::string_view(), kUserKind, kAliasesKind, kListKind}) {
    nodes_.push_back(TreeNode{name, std::string(kind), IdxName(name)});
  }
}

// Takes a domain index, not a node number, and changes its four nodes together. With index 1 it
// rewrites nodes 4 to 7, and the kinds stay as they are.
void DomainDocument::SetDomainName(std::size_t domain, const std::string& name) {
  for (std::size_t i = 0; i < kNodesPerDomain; ++i) {
    TreeNode& n = nodes_[domain * kNodesPerDomain + i];
    n.domain = name;
    n.file = IdxName(name);
  }
}

// The index `except` is left out, so a domain may change the case of its own name. For a new name
// the caller passes domain_count(), which matches no index, and the whole table is compared.
bool DomainDocument::OverlapsAnother(std::string_view name, std::size_t except) const {
  for (std::size_t d = 0; d < domain_count(); ++d) {
    if (d != except && platform::NameEqualNoCase(nodes_[d * kNodesPerDomain].domain, name)) return true;
  }
  return false;
}

void DomainDocument::FillDomainTree() {
  nodes_.clear();
  const common::DomainStore store(context_.settings);
  const std::vector<std::string> names = store.ListLocalDomains();
  {
    // The progress object lives only in this block, so it is gone before the observers redraw and
    // before the limit message shows. Its maximum is capped like the loop, so it counts the
    // domains really added.
    const std::unique_ptr<gui::Progress> progress =
        ui_.StartProgress({}, context_.texts(kMsgLoadingDomains),
                          static_cast<int>(std::min<std::size_t>(names.size(), kMaxDomains)));
    int done = 0;
    for (const std::string& name : names) {
      // Names past the limit stay in the store but get no nodes. With 513 names the first 512 are
      // listed, and the message below tells the user.
      if (domain_count() == kMaxDomains) break;
      if (source_.backend == AccountBackend::kSystem && platform::SystemGroupExists(name) != 0) {
        platform::CreateLocalGroup({}, name, name);
      }
      AppendDomain(name);
      if (progress) progress->Update(++done, {});
    }
  }
  rows_.Clear();
  Notify(DocumentEvent::kFilled);
  if (names.size() > kMaxDomains) {
    ui_.Message(context_.texts(kMsgRegistrationLimit), gui::MessageIcon::kExclamation, {});
  }
}

// The domain nodes and the root ask for no password. A refusal returns before the rows are
// cleared, so the list still belongs to the node shown before.
bool DomainDocument::OnSelect(int node) {
  if (node >= 0 && static_cast<std::size_t>(node) < nodes_.size()) {
    const TreeNode& n = nodes_[static_cast<std::size_t>(node)];
    if (!n.kind.empty() && !AskOperationPassword(context_, ui_, n.domain, PageOfKind(n.kind))) return false;
  }
  rows_.Clear();
  Notify(DocumentEvent::kRowsCleared);
  return true;
}

// Returns the mailbox pattern, not a finished folder: callers pass it through MailboxRootFolder
// and must handle an empty result.
std::string DomainDocument::MailInBoxDir() const { return admin::MailboxPattern(context_.settings); }

// The name enters the stored list first, the values follow, and the tree comes last. A failed
// write therefore only has the list entry to take back before the user is told.
void DomainDocument::OnDomainAdd() {
  const gui::Texts& t = context_.texts;
  if (domain_count() >= kMaxDomains) {
    ui_.Message(t(kMsgRegistrationLimit), gui::MessageIcon::kExclamation, {});
    return;
  }
  admin::DomainDetailDialog dialog({}, ShowsBaseDn(context_));
  dialog.EditName(false);
  if (!ui_.RunDialog(dialog)) return;
  const std::string name = dialog.data.name;
  const common::DomainStore store(context_.settings);
  // The table is compared first, and on a match the store is not touched. The store's own answer
  // catches a name that another program added after the tree was filled.
  if (OverlapsAnother(name, domain_count()) || store.AddLocalDomain(name) == common::StoreStatus::kExists) {
    ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, {});
    return;
  }
  if (source_.backend == AccountBackend::kSystem) platform::CreateLocalGroup({}, name, name);
  if (!dialog.WriteAs(context_.settings, name)) {
    // A domain whose values could not be written is not listed.
    store.RemoveLocalDomain(name);
    ui_.Message(t(kMsgEntryFail), gui::MessageIcon::kExclamation, {});
    return;
  }
  const std::string root = common::MailboxRootFolder(MailInBoxDir());
  if (!root.empty() && !dialog.data.folder.empty()) {
    std::error_code ec;
    // Makes the last level only. An error, such as a folder that exists already, is dropped and
    // does not stop the domain from being added.
    fs::create_directory(root + mirror::WithReservedPrefix(dialog.data.folder), ec);
  }
  AppendDomain(name);
  Notify(DocumentEvent::kDomainAdded, domain_count() - 1);
}

void DomainDocument::RenameMailboxFolder(const std::string& old_folder, const std::string& new_folder) {
  const std::string root = common::MailboxRootFolder(MailInBoxDir());
  // An empty folder name is the root itself, which is never moved.
  if (root.empty() || old_folder.empty() || new_folder.empty() || old_folder == new_folder) return;
  // Both names get the same prefix treatment as in OnDomainAdd, so the folder looked for here is
  // the one that was made there.
  const std::string from = root + mirror::WithReservedPrefix(old_folder);
  const std::string to = root + mirror::WithReservedPrefix(new_folder);
  // Never over another domain's mailboxes.
  ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

// With the system's accounts there is a group to rename and no database, so that branch returns
// early. Otherwise both paths come from the same account folder and differ only in the domain
// name.
void DomainDocument::RenameDomainFiles(const std::string& old_name, const std::string& new_name) {
  if (source_.backend == AccountBackend::kSystem) {
    if (platform::IsDomainGroup(old_name, source_.mail_group)) {
      platform::SystemAccounts().RenameGroup(old_name, new_name);
    }
    return;
  }
  const fs::path folder = AccountFolder(context_, source_.membership);
  const fs::path from = common::AccountDbPath(folder, old_name);
  fs::path to = common::AccountDbPath(folder, new_name);
  common::RenameAccountDb(from, to);
}

// Any of a domain's four nodes will do: node 9 gives domain 2, whose name is read from node 8.
// Cancelling the dialog or giving a bad node returns 1, because 0 is kept for a refused password.
int DomainDocument::UpdateDomain(int node) {
  if (node < 0 || static_cast<std::size_t>(node) >= nodes_.size()) return 1;
  const std::size_t domain = static_cast<std::size_t>(node) / kNodesPerDomain;
  const std::string old_name = nodes_[domain * kNodesPerDomain].domain;
  if (!AskOperationPassword(context_, ui_, old_name, common::OperationPage::kAll)) return 0;

  admin::DomainDetailDialog dialog(old_name, ShowsBaseDn(context_));
  dialog.Read(context_.settings);
  dialog.EditName(true);
  // Taken before the dialog runs, because the user may edit the folder in dialog.data, and the old
  // name is needed to move the mailboxes.
  const std::string old_folder = dialog.data.folder;
  if (!ui_.RunDialog(dialog)) return 1;
  const std::string name = dialog.data.name;
  const bool renamed = name != old_name;
  // A change of case only keeps the same values and files.
  const bool other_name = !platform::NameEqualNoCase(name, old_name);
  const common::DomainStore store(context_.settings);
  // Keeps how the new name got into the list, so that a failed write can undo exactly that step.
  // It stays kOk when nothing was renamed, which is why the undo below tests `renamed` as well.
  common::StoreStatus listed = common::StoreStatus::kOk;
  if (renamed) {
    listed = OverlapsAnother(name, domain) ? common::StoreStatus::kExists
                                           : store.RenameLocalDomain(old_name, name);
    if (listed == common::StoreStatus::kExists) {
      ui_.Message(context_.texts(kMsgOverlaps), gui::MessageIcon::kExclamation, {});
      return 1;
    }
    // The old entry can have left the store since the tree was filled. The new name is then added,
    // and the undo for this case is a removal, not a rename back.
    if (listed == common::StoreStatus::kNotFound) store.AddLocalDomain(name);
  }
  if (!dialog.WriteAs(context_.settings, name)) {
    // The listing goes back to the old name; the old name's values, its
    // mailbox folder and its files stay as they were.
    if (renamed && listed == common::StoreStatus::kOk) store.RenameLocalDomain(name, old_name);
    if (renamed && listed == common::StoreStatus::kNotFound) store.RemoveLocalDomain(name);
    ui_.Message(context_.texts(kMsgEntryFail), gui::MessageIcon::kExclamation, {});
    return 1;
  }
  // The folder moves only after the values were written, so a failed write leaves the mailboxes
  // where the old values point.
  RenameMailboxFolder(old_folder, dialog.data.folder);
  // Runs after WriteAs has stored the values under the new name, so they exist under one name or
  // the other throughout.
  if (other_name) store.DeleteDomainSettings(old_name, true);
  if (renamed) {
    SetDomainName(domain, name);
    Notify(DocumentEvent::kDomainRenamed, domain);
    if (source_.backend != AccountBackend::kLdap && other_name) RenameDomainFiles(old_name, name);
  }
  return 1;
}

void DomainDocument::OnDomainDelete(int node) {
  const gui::Texts& t = context_.texts;
  // Only a domain node can be deleted. For the root or a sub-node the message names the item by
  // its label.
  if (node < 0 || static_cast<std::size_t>(node) >= nodes_.size() ||
      !nodes_[static_cast<std::size_t>(node)].kind.empty()) {
    ui_.Message(t.Format(kMsgCannotDelete, {Label(node)}), gui::MessageIcon::kExclamation, {});
    return;
  }
  const std::size_t domain = static_cast<std::size_t>(node) / kNodesPerDomain;
  // A copy, not a reference: the node is erased below while the name is still needed for the group
  // or database, the values and the list entry.
  const std::string name = nodes_[domain * kNodesPerDomain].domain;
  if (!AskOperationPassword(context_, ui_, name, common::OperationPage::kAll)) return;
  if (!ui_.Question(t.Format(kMsgDeleteDomain, {name}), gui::MessageIcon::kExclamation, {})) return;

  const auto first = nodes_.begin() + static_cast<std::ptrdiff_t>(domain * kNodesPerDomain);
  // The later domains move up by four nodes. Deleting domain 1 erases nodes 4 to 7, and domain 2
  // then starts at node 4 instead of 8, so node numbers held from before are stale.
  nodes_.erase(first, first + kNodesPerDomain);
  if (source_.backend == AccountBackend::kSystem) {
    if (platform::IsDomainGroup(name, source_.mail_group)) platform::SystemAccounts().DeleteGroup(name);
  } else if (source_.backend != AccountBackend::kLdap) {
    common::DeleteAccountDb(common::AccountDbPath(AccountFolder(context_, source_.membership), name));
  }
  const common::DomainStore store(context_.settings);
  store.DeleteDomainSettings(name, true);
  // The list entry goes last, so a run that stops halfway still finds the domain listed the next
  // time.
  store.RemoveLocalDomain(name);
  Notify(DocumentEvent::kDomainRemoved, domain);
}

bool DomainDocument::RenameInPlace(int node, std::string_view new_label) {
  const gui::Texts& t = context_.texts;
  // No domain may be nameless: an empty label is discarded.
  if (new_label.empty() || node < 0 || static_cast<std::size_t>(node) >= nodes_.size() ||
      !nodes_[static_cast<std::size_t>(node)].kind.empty())
    return false;
  const std::size_t domain = static_cast<std::size_t>(node) / kNodesPerDomain;
  const std::string old_name = nodes_[domain * kNodesPerDomain].domain;
  const std::string name(new_label);
  // An unchanged label ends here, before any password is asked. A change of case only goes on,
  // since this comparison is exact.
  if (name == old_name) return false;
  if (!AskOperationPassword(context_, ui_, old_name, common::OperationPage::kAll)) return false;
  const common::DomainStore store(context_.settings);
  if (OverlapsAnother(name, domain)) {
    ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, t(kDomainCaption));
    return false;
  }
  // The label was typed straight into the tree and passed no dialog, so its syntax is checked here
  // before the store sees it.
  if (!common::IsHostNameSyntax(name)) {
    ui_.Message(t(admin::kMsgBadDomainName), gui::MessageIcon::kExclamation, t(kDomainCaption));
    return false;
  }
  const common::StoreStatus listed = store.RenameLocalDomain(old_name, name);
  if (listed == common::StoreStatus::kExists) {
    ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, t(kDomainCaption));
    return false;
  }
  if (listed == common::StoreStatus::kNotFound) store.AddLocalDomain(name);

  // From here on the new name stands: the refusals have all returned, and the old name survives
  // only in old_name, which the steps below use.
  SetDomainName(domain, name);
  const bool other_name = !platform::NameEqualNoCase(name, old_name);
  if (other_name) {
    RenameDomainFiles(old_name, name);
    // The values move to the new name as they are stored.
    common::DomainSettings values = store.ReadDomainSettings(old_name);
    values.listen = true;
    // Read before the old settings are deleted, then written back under the new name. The user is
    // not asked for the password again.
    std::string password = store.ReadOperationPassword(old_name);
    store.DeleteDomainSettings(old_name, true);
    store.WriteDomainSettings(name, values);
    store.WriteOperationPassword(name, password);
    // Wipes this copy of the password. A plain memset on a string about to be destroyed could be
    // optimized away, while OPENSSL_cleanse is not.
    OPENSSL_cleanse(password.data(), password.size());
  }
  Notify(DocumentEvent::kDomainRenamed, domain);
  return true;
}

// The tree is filled again because the new source may want a system group for each listed name.
// The row list is emptied on the way.
void DomainDocument::OnAccountMode() {
  source_ = SelectAccountMode(context_, ui_, true);
  title_ = AccountModeTitle(context_, source_.backend);
  Notify(DocumentEvent::kTitle);
  FillDomainTree();
}

std::vector<std::string> DomainDocument::PropertyCommand() const {
  // The folder and the program name are joined directly; no separator is added here.
  return {context_.run.program_folder + std::string(kControlPanelProgram)};
}

void DomainDocument::OnProperty() {
  if (!ui_.Launch(PropertyCommand())) {
    ui_.Message(context_.texts(kMsgNoControlPanel), gui::MessageIcon::kExclamation, {});
  }
}

}  // namespace orvel::manager
