// The account list's commands on the files of one account's mailbox
// folder: the mail control dialog (zeb.ctl and the reply texts beside it),
// Explore, the mail filter (mail.dat), the hours of use (usetime.dat, the
// receiver's UseTimeFile) and the sender permit (sender.dat). Each works on
// the first selected line of a "User" node; the files are read and written
// through the modules that own their formats, so they mean to the services
// what the dialogs show.
//
// Outside programs are started by argument vector with an absolute program
// path, never through a shell: the text editor ($VISUAL, $EDITOR, else
// xdg-open) for the mailbox's text files, the desktop's opener for the
// folder, and the filter editor only from the program folder. Existing
// files are found whatever the case of their names and never changed when
// opened; a missing one is made first (empty, or from its commented
// template).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui.h"
#include "manager/domain_document.h"
#include "manager/manager_context.h"

namespace orvel::manager {

// The filter editor's program name in the program folder.
inline constexpr std::string_view kFilterEditorName = "winnow";

class MailboxCommands {
 public:
  MailboxCommands(ManagerContext& context, gui::Ui& ui, DomainDocument& document)
      : context_(context), ui_(ui), document_(document) {}

  // `node` is the tree's selected node; `selected` the names of the
  // selected lines, in list order.
  void OnMailboxControl(int node, const std::vector<std::string>& selected);
  void OnUserExplore(int node, const std::vector<std::string>& selected);
  void OnEditMailFilter(int node, const std::vector<std::string>& selected);
  void OnUseTime(int node, const std::vector<std::string>& selected);
  void OnSenderPermit(int node, const std::vector<std::string>& selected);

  // The commented text of a new sender.dat and of a new mailbox filter, as
  // written (CR LF line ends, the local code page).
  static std::string SenderPermitTemplate(bool japanese);
  static std::string MailFilterTemplate();

 private:
  struct Target {
    std::string domain;
    std::size_t row = 0;  // position in the document's rows
    std::string folder;   // the mailbox folder, ending "/"
  };
  // The first selected line's account and mailbox folder, the folder's last
  // level made when missing; nullopt after "Select Domain." or without a
  // selected line or a mailbox.
  std::optional<Target> Start(int node, const std::vector<std::string>& selected);
  // Makes `name` in the folder when missing (from `template_text`), then
  // opens it with `program` (or the text editor when empty); "Path not
  // found." when the file can neither be opened nor made.
  void EditFile(const std::string& folder, std::string_view name, const std::string& template_text,
                bool path_message, const std::vector<std::string>& program = {});
  void PathNotFound();
  // "<file> could not be written; it is as it was."
  void FileNotWritten(const std::filesystem::path& file);
  void PostmasterWarning(const std::string& domain, const std::string& account);

  ManagerContext& context_;
  gui::Ui& ui_;
  DomainDocument& document_;
};

}  // namespace orvel::manager
