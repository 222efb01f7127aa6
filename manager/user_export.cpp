// The export of a domain's accounts, and the start both transfers share.
#include <filesystem>
#include <memory>

#include "manager/account_loaders.h"
#include "manager/account_mode_selection.h"
#include "manager/manager_strings.h"
#include "manager/user_transfer.h"
#include "platform/files/atomic_file.h"

namespace orvel::manager {

// Checks the node, asks for the file, then sets the current folder. A cancelled file choice
// returns nullopt without a message; only a wrong node is reported.
std::optional<UserTransfer::Target> UserTransfer::Start(int node, bool save) {
  const gui::Texts& t = context_.texts;
  const std::vector<TreeNode>& nodes = document_.nodes();
  // The negative test comes first because the cast would turn -1 into a huge index. A node of any
  // other kind ends here too.
  if (node < 0 || static_cast<std::size_t>(node) >= nodes.size() ||
      nodes[static_cast<std::size_t>(node)].kind != kUserKind) {
    ui_.Message(t(kMsgSelectDomain), gui::MessageIcon::kExclamation, t(kAccountCaption));
    return std::nullopt;
  }
  Target target;
  target.domain = nodes[static_cast<std::size_t>(node)].domain;
  gui::FileChoice choice;
  choice.title = t(save ? kTransferExportTitle : kTransferImportTitle);
  choice.folder = AccountFolder(context_, admin::Read(context_.settings, admin::setting::kMembership));
  choice.patterns = "TXT Files (*.txt)|*.txt|All Files (*)|*";
  choice.save = save;
  const std::optional<std::string> path = ui_.ChooseFile(choice);
  if (!path || path->empty()) return std::nullopt;
  // Made absolute before the current folder changes below. A relative "users.txt" would otherwise
  // be looked up in the account folder afterwards.
  target.path = std::filesystem::absolute(*path).string();
  // The account folder becomes the current folder (manager.log follows it).
  // A folder given relative to the current one stays where it is: moving
  // into it would move every later look-up of the same relative folder.
  if (std::filesystem::path(choice.folder).is_absolute()) {
    // With the error code a failed change does not throw; the transfer goes on with the current
    // folder as it was.
    std::error_code ec;
    std::filesystem::current_path(choice.folder, ec);
  }
  return target;
}

// Rows go through the export_row callback straight to the file, so the document's own rows and the
// list on screen stay as they are.
void UserTransfer::OnUserExport(int node) {
  const std::optional<Target> target = Start(node, true);
  if (!target) return;
  const gui::Texts& t = context_.texts;
  platform::AtomicFile file;
  if (!file.Open(target->path, 0600)) {
    ui_.Message(t.Format(kMsgFileFailed, {target->path}), gui::MessageIcon::kExclamation, {});
    return;
  }
  const AccountBackend backend = document_.source().backend;
  // Turns false at the first failed write and stays false, because each result is combined with
  // the earlier ones.
  bool written = true;
  int left_out = 0;
  LoaderCall call;
  call.domain = target->domain;
  call.kind = std::string(kUserKind);
  call.export_row = [&](const ViewRow& row) {
    const std::string line = UserListLine(row, backend);
    if (line.empty())
      ++left_out;
    else
      written = file.Write(line) && written;
  };
  LoadNodeRows(context_, ui_, document_.source(), call, kMsgExporting);
  // The short circuit matters: after a failed write Commit is not called at all.
  if (!written || !file.Commit()) {
    ui_.Message(t.Format(kMsgFileFailed, {target->path}), gui::MessageIcon::kExclamation, {});
    return;
  }
  // Reached only after a successful Commit, so the count describes a file that is really there.
  if (left_out > 0)
    ui_.Message(t.Format(kMsgLinesRefused, {std::to_string(left_out)}), gui::MessageIcon::kExclamation, {});
}

}  // namespace orvel::manager
