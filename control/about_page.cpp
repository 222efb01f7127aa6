/*
 * Fills the panel page that shows the component versions and runs the settings backup tool. On
 * activation it may fetch a version list, reads the installed versions from the receiver's folder,
 * marks each row against the list and offers the update script when one is older. Applying stores
 * only the choice to compare. Export and import share one routine, which runs the tool in that
 * same folder and waits for its outcome.
 */
#include "control/about_page.h"

#include <filesystem>

#include "admin/rule_file.h"
#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "control/control_strings.h"
#include "control/http_download.h"
#include "gui/launch.h"
#include "platform/files/atomic_file.h"
#include "platform/process/child_process.h"
#include "platform/process/command_line.h"

namespace orvel::control {
namespace {

constexpr const char* kBrowserCommand = "HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command";
// The component files in row order (the panel's own row has none).
constexpr const char* kComponentFiles[kComponents] = {"orvlrs",     "orvlds", "orvlpop3s",
                                                      "orvlimap4s", "",       "manager"};

}  // namespace

AboutPage::AboutPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values)
    : context_(context), ui_(ui) {
  data.compare_version = values.compare_version != 0;
}

std::string AboutPage::Caption() const { return std::string(context_.texts(kPageAbout)); }

void AboutPage::OnSetActive() {
  const gui::Texts& t = context_.texts;
  const common::AdminSettings& s = context_.settings;
  const std::string folder = admin::ReceiverFolder(s);

  std::optional<std::array<std::string, kComponents>> latest;
  bool fetched = false;
  // The server is contacted only when comparing is switched on; the installed versions are shown
  // in either case.
  if (data.compare_version) {
    namespace setting = admin::setting;
    const std::string address = "http://" + admin::Read(s, setting::kProgramServer) + ":" +
                                std::to_string(admin::Read(s, setting::kProgramPort)) +
                                admin::Read(s, setting::kProgramObject);
    const Download download = GetHttpFile(t, ui_, address, {}, kMaxVersionList);
    // Only a list that arrived whole is kept.
    fetched = download.result == kDownloadOk && !folder.empty() &&
              platform::PublishFile(std::filesystem::path(folder) / "latest-list.txt", download.body, true);
    // The list counts as fetched only if it could also be stored, so without a receiver folder
    // even a complete download ends in the not-found message.
    if (fetched) {
      latest = ParseVersionList(download.body);
    } else {
      ui_.Message(t(kMsgInformationNotFound), gui::MessageIcon::kNone, {});
    }
  }

  // Reads a version from the receiver's folder and gives the text for an unknown version when the
  // folder is not set or no version is found.
  const auto version_of = [&](const std::string& file) {
    std::string version = folder.empty() ? std::string() : ReadVersionText(folder + file);
    return version.empty() ? std::string(t(kUnknownVersion)) : version;
  };
  bool older = false;
  for (std::size_t i = 0; i < kComponents; ++i) {
    // Row 4 is the panel itself: its version is built in, which is why its entry in the file table
    // is empty.
    rows_[i].version = i == 4 ? std::string(kControlVersion) : version_of(kComponentFiles[i]);
    // Without a list the marks stay empty, so no row can count as older and no update is offered.
    rows_[i].mark = latest ? VersionMark(rows_[i].version, (*latest)[i]) : "";
    older = older || rows_[i].mark == "NG";
  }
  data.components = ComponentListText(t(kComponentList), rows_);
  data.title = std::string(t(kProductName)) + " (" + version_of(std::string(t(kReadmeFile))) + ")\n" +
               std::string(t(kMakerNotice));

  if (fetched && older && ui_.Question(t(kMsgOldVersion), gui::MessageIcon::kQuestion, {})) {
    // The update script of the installation, opened as a document.
    const std::vector<std::string> opener = gui::OpenerCommand(folder + "download.js");
    if (!opener.empty()) ui_.Launch(opener);
  }
}

void AboutPage::OnApply() {
  admin::SettingWrites writes(context_.settings);
  writes.Write(admin::setting::kCompareVersion, data.compare_version ? 1 : 0);
  admin::ReportSettingWrites(writes, context_.texts, ui_);
}

std::string AboutPage::WebSiteAddress() const {
  return "http://" + admin::Read(context_.settings, admin::setting::kVirusServer) + "/";
}

void AboutPage::OnWebSite() {
  // A browser command of the classes root, else the desktop's opener; the
  // address is one more argument, never part of a command line.
  std::vector<std::string> argv =
      platform::SplitCommandLine(context_.settings.GetRegString(kBrowserCommand, "", ""));
  // The registered command is used only when its first word is an absolute path. An empty value,
  // or one such as "C:\browser.exe", goes to the desktop's opener instead.
  if (argv.empty() || argv.front().empty() || argv.front().front() != '/') {
    argv = gui::OpenerCommand(WebSiteAddress());
  } else {
    argv.push_back(WebSiteAddress());
  }
  if (!argv.empty()) ui_.Launch(argv);
}

// The three numbers are message texts: one for exit code 0, one for a tool that could not be
// started or a folder that is not set, and one for any other ending, which takes the status as its
// argument.
void AboutPage::RunBackupTool(const std::vector<std::string>& options, int success, int not_found,
                              int failed) {
  const gui::Texts& t = context_.texts;
  const std::string folder = admin::ReceiverFolder(context_.settings);
  platform::SpawnOptions spawn;
  spawn.argv = {folder + "orvlbackup"};
  spawn.argv.insert(spawn.argv.end(), options.begin(), options.end());
  spawn.working_dir = folder;
  spawn.pipe_stdout = true;
  spawn.stderr_to_stdout = true;
  platform::ChildProcess child;
  if (folder.empty() || !child.Start(spawn)) {
    ui_.Message(t(not_found), gui::MessageIcon::kExclamation, {});
    return;
  }
  // The panel waits: only the tool's exit status says whether the settings
  // were saved or restored.
  const platform::RunResult result = child.Communicate({}, 10 * 60 * 1000);
  if (result.exited && result.exit_code == 0) {
    ui_.Message(t(success), gui::MessageIcon::kInformation, {});
  } else {
    // An exit code of 3 is shown as "3", an expired limit as "time-out", and an end by signal 9 as
    // "signal 9".
    const std::string status = result.exited      ? std::to_string(result.exit_code)
                               : result.timed_out ? std::string("time-out")
                                                  : "signal " + std::to_string(result.signal);
    ui_.Message(t.Format(failed, {status}), gui::MessageIcon::kExclamation, {});
  }
}

void AboutPage::OnExport() {
  RunBackupTool({"-o", "-d", "-v=3"}, kMsgExportSuccess, kMsgExportNotFound, kMsgExportFailed);
}

void AboutPage::OnImport() {
  RunBackupTool({"-i", "-v=3"}, kMsgImportSuccess, kMsgImportNotFound, kMsgImportFailed);
}

}  // namespace orvel::control
