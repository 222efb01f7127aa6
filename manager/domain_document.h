// The one document of the account manager: the account source of the run,
// the node table behind the domain tree (four nodes per domain: the domain,
// then its "User", "Aliases" and "MList" nodes) and the domain commands
// add, update (which also renames), delete and the rename in place. The
// windows observe it: every change is told to the observers, which redraw
// what they show from the node table.
//
// Domains live in `DomainNamesAreLocal` and the domain values of
// common/accounts/domain_store.h. The list is changed entry by entry under the
// store's lock (so a domain another program added meanwhile is kept), and
// names are compared without regard to case, as the services compare them:
// a second name that differs only in case is refused. A name must be a
// host name. The domain's account database "<domain>.idx" is renamed and
// deleted under its lock and never replaces another file; with the system's
// accounts only the domain's own group is renamed or deleted.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui.h"
#include "manager/account_mode_selection.h"
#include "manager/manager_context.h"
#include "manager/view_row.h"

namespace orvel::manager {

inline constexpr std::string_view kUserKind = "User";
inline constexpr std::string_view kAliasesKind = "Aliases";
inline constexpr std::string_view kListKind = "MList";
inline constexpr std::size_t kMaxDomains = 512;
inline constexpr std::size_t kNodesPerDomain = 4;
// The tree's root item, which has no node.
inline constexpr int kRootNode = -1;

struct TreeNode {
  std::string domain;
  std::string kind;  // empty for the domain node
  std::string file;  // "<domain>.idx"
};

enum class DocumentEvent {
  kFilled,         // the whole table was rebuilt
  kDomainAdded,    // `domain` appended
  kDomainRenamed,  // `domain` has a new name
  kDomainRemoved,  // `domain` removed; the following ones moved up
  kRowsCleared,    // the list on the right is empty
  kTitle,          // the title changed
  kRowsChanged,    // rows of the list were added, changed, removed or sorted
};

struct DocumentChange {
  DocumentEvent event;
  std::size_t domain = 0;  // index of the domain (node / 4)
};

class DomainDocument {
 public:
  using Observer = std::function<void(const DocumentChange&)>;

  DomainDocument(ManagerContext& context, gui::Ui& ui) : context_(context), ui_(ui) {}

  // What the creation of the document does: the account source (asked only
  // while none was ever chosen), the domain keys, the title, the tree.
  void Start();
  void AddObserver(Observer observer) { observers_.push_back(std::move(observer)); }
  // Tells the views that the rows changed.
  void NotifyRowsChanged() { Notify(DocumentEvent::kRowsChanged); }

  const std::vector<TreeNode>& nodes() const { return nodes_; }
  std::size_t domain_count() const { return nodes_.size() / kNodesPerDomain; }
  const AccountSource& source() const { return source_; }
  const std::string& title() const { return title_; }
  std::size_t row_count() const { return rows_.size(); }
  // The rows of the list on the right (the node's accounts, aliases or lists).
  RowTable& rows() { return rows_; }
  const RowTable& rows() const { return rows_; }
  // The label of a node's tree item ("Domain Lists" for the root).
  std::string Label(int node) const;
  // The node of the domain and kind, or kRootNode.
  int FindNode(std::string_view domain, std::string_view kind) const;

  // Rebuilds the node table from DomainNamesAreLocal.
  void FillDomainTree();
  // A tree item was selected: a "User", "Aliases" or "MList" node asks for
  // its part of the operation password. False when it was refused (the rows
  // shown stay); otherwise the rows are emptied (the lists are filled by the
  // list view).
  bool OnSelect(int node);
  void OnDomainAdd();
  // 0 when the operation password was refused, else 1.
  int UpdateDomain(int node);
  void OnDomainDelete(int node);
  // The label of a domain item was edited to `name`: true when the domain
  // now carries it, false when the label goes back.
  [[nodiscard]] bool RenameInPlace(int node, std::string_view name);
  // "Account Mode(&M)": the source asked again, the title, the tree.
  void OnAccountMode();
  // Starts the control panel from the manager's folder.
  void OnProperty();
  std::vector<std::string> PropertyCommand() const;

 private:
  void Notify(DocumentEvent event, std::size_t domain = 0);
  void AppendDomain(const std::string& name);
  void SetDomainName(std::size_t domain, const std::string& name);
  bool OverlapsAnother(std::string_view name, std::size_t except) const;
  void RenameDomainFiles(const std::string& old_name, const std::string& new_name);
  void RenameMailboxFolder(const std::string& old_folder, const std::string& new_folder);
  std::string MailInBoxDir() const;

  ManagerContext& context_;
  gui::Ui& ui_;
  AccountSource source_;
  std::vector<TreeNode> nodes_;
  RowTable rows_;
  std::string title_;
  std::vector<Observer> observers_;
};

}  // namespace orvel::manager
