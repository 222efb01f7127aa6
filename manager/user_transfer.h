// The user list's export and import: the accounts of the domain whose
// "User" node is selected, written to a user file (common/accounts/user_file_line.h,
// CR LF line ends) page by page through the loader of the account source,
// and such a file read back into the account source with each account's
// mailbox files, the list loaded again afterwards.
//
// Once a file is chosen, the account folder (Membership, else the folder
// the own databases lie in) becomes the process's current folder, so that
// manager.log is written there from then on; a Membership folder given
// relative to the current folder leaves the current folder as it is.
//
// Rules beyond the plain steps:
// - The export file is readable by its owner only (it holds passwords).
//   A row with a field no line can keep (tab, CR, LF, NUL) is left out and
//   counted in a message.
// - The import writes "<file>-import.log" beside the file: one line for
//   each account the own database held already and one for each line that
//   was not imported, with the line's number and the reason. Without that
//   log nothing is imported.
// - A line is refused whole when it is longer than kMaxImportLine, when
//   its account name is one the account list refuses (names over the
//   account limit included, never cut into another name), when a field
//   holds what the account source cannot store, or when it gives no
//   password where the account needs one. "**********" and "{MD5}" are no
//   passwords: they are what an export writes for accounts whose password
//   it cannot read.
// - Password files are written only for an account the import created; an
//   account that existed keeps its own. The markers and the size limit
//   take the line's values for every line taken.
// - The mailbox limit is read as the export writes it (an unsigned 64-bit
//   number; a negative one as the account dialog stores it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "gui/ui.h"
#include "manager/domain_document.h"
#include "manager/manager_context.h"

namespace orvel::manager {

inline constexpr std::size_t kMaxImportLine = 2047;

class UserTransfer {
 public:
  UserTransfer(ManagerContext& context, gui::Ui& ui, DomainDocument& document)
      : context_(context), ui_(ui), document_(document) {}

  // `node` is the tree's selected node (a domain's "User" node).
  void OnUserExport(int node);
  void OnUserImport(int node);

 private:
  struct Target {
    std::string domain;
    std::string path;
  };
  // The common start: the domain of the node (else "Select Domain.") and
  // the file the user chose; nullopt when the command ends.
  std::optional<Target> Start(int node, bool save);

  ManagerContext& context_;
  gui::Ui& ui_;
  DomainDocument& document_;
};

}  // namespace orvel::manager
