/*
 * Runs the commands on one account's mailbox folder: mail control, hours of use, sender permit,
 * mail filter and opening the folder. Each command first has Start turn the selected tree node and
 * row into a domain, a row position and a folder, and stops without a word from itself when that
 * fails. The commands that edit a text file make it if it is missing and pass it to an editor
 * through EditFile. The two dialog commands write their file themselves and tell the document's
 * observers only after the write succeeded.
 */
#include "manager/mailbox_commands.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "admin/rule_file.h"
#include "common/mailbox/mailbox_control.h"
#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/permit_file.h"
#include "common/mailbox/use_time.h"
#include "gui/language.h"
#include "gui/launch.h"
#include "manager/account_files.h"
#include "manager/mailbox_command_strings.h"
#include "manager/mailbox_dialogs.h"
#include "manager/manager_strings.h"
#include "platform/files/atomic_file.h"

namespace orvel::manager {
namespace {

namespace fs = std::filesystem;

// Opens and closes the sender template in both languages. Like the other template lines it starts
// with an apostrophe.
constexpr std::string_view kDash = "'------------------------------------------------------------------";

// The two literals without a comma between them form a single line. A comma there would split it,
// and the second half would lack the leading apostrophe that the other lines have.
constexpr std::string_view kSenderEnglish[] = {
    kDash,
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): the long sample line is split only to fit the width
    "'It enters the sender to permit it when a place of transmission of the sender origin is restricted in "
    "every one line.",
    "'You may do a wild card ('*') in an address to permit it.",
    "'eg. The one for the domain is permitted.",
    "'*@example.com",
    kDash,
};

constexpr std::string_view kSenderJapanese[] = {
    kDash,
    "'このファイルは送信者の送信先を制限する場合、許可する送信先を１行毎に設定します。",
    "'許可するアドレスには、'*'ワイルドカードしても可能です。",
    "'例）特定のドメイン宛を許可",
    "'*@example.com",
    kDash,
};

// The error_code form does not throw: a missing file, a folder of that name or a path that cannot
// be examined all give false.
bool IsFile(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// A file that is already gone is no error, and a failed removal is not reported to the caller.
void Remove(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

std::string MailboxCommands::SenderPermitTemplate(bool japanese) {
  return japanese ? admin::RuleFileBytes(kSenderJapanese) : admin::RuleFileBytes(kSenderEnglish);
}

// A mailbox's filter has the syntax of the receiver's: its commented
// block, in English whatever the user's language.
std::string MailboxCommands::MailFilterTemplate() {
  return admin::DefaultRuleFile(admin::RuleFile::kMail, gui::Language::kEnglish);
}

// Yields nothing when the node has no account kind, nothing is selected, the row has gone or the
// account has no mailbox folder; only the first of these shows a message here. Of several selected
// names the first one counts.
std::optional<MailboxCommands::Target> MailboxCommands::Start(int node,
                                                              const std::vector<std::string>& selected) {
  const gui::Texts& t = context_.texts;
  const std::vector<TreeNode>& nodes = document_.nodes();
  if (node < 0 || static_cast<std::size_t>(node) >= nodes.size() ||
      nodes[static_cast<std::size_t>(node)].kind.empty()) {
    ui_.Message(t(kMsgSelectDomain), gui::MessageIcon::kExclamation, t(kAccountCaption));
    return std::nullopt;
  }
  if (selected.empty()) return std::nullopt;
  const std::optional<std::size_t> row = document_.rows().Find(selected.front());
  if (!row) return std::nullopt;
  Target target;
  target.domain = nodes[static_cast<std::size_t>(node)].domain;
  target.row = *row;
  const ViewRow& r = document_.rows()[*row];
  target.folder = GetAccountMailbox(context_, target.domain, r.name, r.home);
  if (target.folder.empty()) return std::nullopt;
  // Only the last level is made: a mailbox whose parent is missing stays
  // missing.
  std::error_code ec;
  // A failure is dropped here, so the folder may still be missing when Start succeeds. Commands
  // must check for it themselves, as OnUserExplore does.
  fs::create_directory(target.folder, ec);
  return target;
}

void MailboxCommands::FileNotWritten(const fs::path& file) {
  const gui::Texts& t = context_.texts;
  ui_.Message(t.Format(kMsgFileNotWritten, {file.string()}), gui::MessageIcon::kExclamation,
              t(kZebCtlCaption));
}

void MailboxCommands::PathNotFound() {
  const gui::Texts& t = context_.texts;
  ui_.Message(t(kMsgPathNotFound), gui::MessageIcon::kExclamation, t(kExploreCaption));
}

void MailboxCommands::EditFile(const std::string& folder, std::string_view name,
                               const std::string& template_text, bool path_message,
                               const std::vector<std::string>& program) {
  const fs::path file = common::MailboxFile(folder, name);
  // Never replaces a file that exists or appears meanwhile.
  if (!IsFile(file)) platform::PublishFile(file, template_text, false);
  // Tests the file itself, not the result of PublishFile. A file that another program made in the
  // meantime is opened like any other, and only a file that is really missing ends the command.
  if (!IsFile(file)) {
    if (path_message) PathNotFound();
    return;
  }
  std::vector<std::string> argv = program;
  // Without a given program the general editor command is used, and if that is empty too, nothing
  // is started. A given program gets the file as one extra argument, "/f=" followed by the path.
  if (argv.empty()) {
    argv = gui::EditorCommand(file.string());
  } else {
    argv.push_back("/f=" + file.string());
  }
  if (!argv.empty()) ui_.Launch(argv);
}

void MailboxCommands::PostmasterWarning(const std::string& domain, const std::string& account) {
  const std::string postmaster = admin::Read(context_.settings, admin::setting::kPostMaster);
  const std::size_t at = postmaster.find('@');
  const bool is_postmaster = at == std::string::npos
                                 ? account == postmaster
                                 : account == postmaster.substr(0, at) && domain == postmaster.substr(at + 1);
  if (!is_postmaster) return;
  const gui::Texts& t = context_.texts;
  ui_.Message(t(kMsgPostmasterForward), gui::MessageIcon::kExclamation, t(kZebCtlCaption));
}

void MailboxCommands::OnMailboxControl(int node, const std::vector<std::string>& selected) {
  const std::optional<Target> target = Start(node, selected);
  if (!target) return;
  const ViewRow& row = document_.rows()[target->row];
  // Name and home are copied because the row reference must not be relied on once the dialog has
  // run.
  const std::string account = row.name;
  const std::string home = row.home;
  PostmasterWarning(target->domain, account);

  MailboxControlDialog dialog;
  dialog.program_folder = context_.run.program_folder;
  dialog.data.account = account;
  dialog.data.folder = target->folder;
  const fs::path control = common::ControlFilePath(target->folder);
  // Without a control file the dialog opens with its own defaults.
  if (IsFile(control)) {
    common::MailboxControl mc;
    common::ReadMailboxControl(mc, control);
    dialog.Load(mc);
  }
  dialog.data.permit_from = IsFile(common::MailboxFile(target->folder, common::kPermitFromName));
  const std::string folder = target->folder;
  // Edits made through this take effect at once, so cancelling the dialog does not undo them. A
  // missing file is created empty, and no message appears if that fails.
  dialog.edit_file = [this, folder](std::string_view name) { EditFile(folder, name, {}, false); };
  if (!ui_.RunDialog(dialog)) return;

  // The row is found again: nothing above may have moved it, but a
  // position is never trusted across a dialog.
  const std::optional<std::size_t> position = document_.rows().Find(account);
  const MailboxControlDialog::Data& d = dialog.data;
  const fs::path control_file = common::ControlFilePath(folder);
  // The mailbox folder comes first, and if it cannot be made the control file is not touched.
  // Switching mail control off removes the file instead of writing a disabled one.
  const bool written = CreateMailboxFolder(context_, target->domain, account, home) &&
                       (d.enabled ? common::WriteMailboxControl(dialog.Record(), control_file)
                                  : common::RemoveMailboxControl(folder));
  if (!written) {
    // The file stays as it was, and the row with it.
    FileNotWritten(control_file);
    return;
  }
  if (d.enabled) {
    // Clean-up happens only after the control file was written. In mode 0 an unticked permit box
    // removes the permit file; in mode 1 the no-reply file goes only if the user agrees.
    if (d.mode == 0 && !d.permit_from) Remove(common::MailboxFile(folder, common::kPermitFromName));
    if (d.mode == 1 && !d.no_second_reply) {
      const gui::Texts& t = context_.texts;
      if (ui_.Question(t(kMsgNoReplyEmpty), gui::MessageIcon::kQuestion, t(kZebCtlCaption)))
        Remove(common::MailboxFile(folder, common::kNoReplyName));
    }
  }
  // The row shows 0 for off, 1 for mode 0 and 2 for any other mode, so enabled with mode 1 gives
  // 2.
  if (position) document_.rows()[*position].mail_control = d.enabled ? (d.mode == 0 ? 1 : 2) : 0;
  document_.NotifyRowsChanged();
}

void MailboxCommands::OnUserExplore(int node, const std::vector<std::string>& selected) {
  const std::optional<Target> target = Start(node, selected);
  if (!target) return;
  std::error_code ec;
  if (!fs::is_directory(target->folder, ec)) return PathNotFound();
  const std::vector<std::string> opener = gui::OpenerCommand(target->folder);
  // Having no opener and failing to start it end in the same message as a missing folder.
  if (opener.empty() || !ui_.Launch(opener)) PathNotFound();
}

void MailboxCommands::OnEditMailFilter(int node, const std::vector<std::string>& selected) {
  const std::optional<Target> target = Start(node, selected);
  if (!target) return;
  // The filter editor only from the program folder, by its absolute path.
  std::vector<std::string> program;
  const std::string& program_folder = context_.run.program_folder;
  // The empty test must come first, as front() needs a character. With a relative folder, or an
  // editor that is missing or not executable, `program` stays empty and EditFile takes the general
  // editor.
  if (!program_folder.empty() && program_folder.front() == '/') {
    const fs::path editor = fs::path(program_folder) / kFilterEditorName;
    if (IsFile(editor) && ::access(editor.c_str(), X_OK) == 0) program.push_back(editor.string());
  }
  EditFile(target->folder, common::kMailFilterName, MailFilterTemplate(), true, program);
}

void MailboxCommands::OnUseTime(int node, const std::vector<std::string>& selected) {
  const std::optional<Target> target = Start(node, selected);
  if (!target) return;
  const std::string name = admin::Read(context_.settings, admin::setting::kReceiverUseTimeFile);
  const fs::path file = common::MailboxFile(target->folder, name);
  UseTimeDialog dialog;
  // The return value sets the limitation box, and the week is filled in by the same call.
  dialog.data.use_limitation = common::ReadUseTimeWeek(file, dialog.data.week);
  if (!ui_.RunDialog(dialog)) return;
  // With the limitation off a null pointer is passed in place of the week, so hours still present
  // in the dialog are not handed to the writer.
  if (!common::WriteUseTimeFile(file, dialog.data.use_limitation ? &dialog.data.week : nullptr)) {
    FileNotWritten(file);
    return;
  }
  document_.NotifyRowsChanged();
}

void MailboxCommands::OnSenderPermit(int node, const std::vector<std::string>& selected) {
  const std::optional<Target> target = Start(node, selected);
  if (!target) return;
  const bool japanese = gui::LanguageNumber(context_.texts.language()) == 1041;
  const fs::path file = common::MailboxFile(target->folder, common::kSenderPermitName);
  // The file is made here with its template, which is why EditFile below gets an empty one.
  if (!common::CreatePermitFile(file, SenderPermitTemplate(japanese))) return PathNotFound();
  EditFile(target->folder, common::kSenderPermitName, {}, true);
}

}  // namespace orvel::manager
