/*
 * Drives the front end's dialogs apart from any window: each command checks the form first and
 * hands a refused field back to the caller as a control name with a message. When the checks pass,
 * the mailing dialog saves its settings or sends a test through the shared ProgramRunner, while
 * the analysis dialog runs the analysis inside the call. RunFrontEnd owns the runner, and the
 * dialogs keep only a reference to it.
 */
#include "logreport/front_end.h"

#include "gui/launch.h"

namespace orvel::logreport {
namespace fs = std::filesystem;
namespace {

std::optional<gui::FieldError> Refusal(const FormError& error) {
  return gui::FieldError{std::string(ControlName(error.control)), error.message};
}

}  // namespace

std::string_view ControlName(int control) {
  switch (control) {
    case kControlLogName:
      return "log_name";
    case kControlFromYear:
      return "from_year";
    case kControlFromMonth:
      return "from_month";
    case kControlFromDay:
      return "from_day";
    case kControlToYear:
      return "to_year";
    case kControlToMonth:
      return "to_month";
    case kControlToDay:
      return "to_day";
    case kControlPercent:
      return "percent";  // the same number in both dialogs
    case kControlStartTime:
      return "start_time";
    case kControlSmtpServer:
      return "smtp_server";
    case kControlFrom:
      return "from";
    case kControlName:
      return "name";
    case kControlTo:
      return "to";
    case kControlAuthId:
      return "auth_id";
    case kControlAuthPass:
      return "auth_pass";
    // A control number without a case gives an empty name.
    default:
      return {};
  }
}

// Members are initialized in the order of their declaration, and data is declared before folder_,
// so the load reads the folder before it is moved from. Declaring folder_ first would hand the
// load a moved-from path.
SenderEntryDialog::SenderEntryDialog(fs::path folder, Language language, ProgramRunner& runner)
    : data(LoadSenderEntry(folder)), folder_(std::move(folder)), language_(language), runner_(runner) {}

std::optional<gui::FieldError> SenderEntryDialog::Check() const {
  FormError error;
  if (!ValidateSenderEntry(data, language_, error)) return Refusal(error);
  return std::nullopt;
}

std::optional<gui::FieldError> SenderEntryDialog::Ok() {
  if (auto refusal = Check()) return refusal;
  // The returned number replaces the loaded one, so a second OK on the same dialog passes on the
  // current job.
  data.settings.scheduleno = SaveSenderEntry(folder_, data, language_, runner_);
  return std::nullopt;
}

std::optional<gui::FieldError> SenderEntryDialog::SendTest(gui::Ui& ui) {
  if (auto refusal = Check()) return refusal;
  // The qualification is needed: the plain name would find this member function instead of the
  // free one.
  const platform::RunResult r = logreport::SendTest(folder_, data, language_, runner_);
  if (!r.exited || r.exit_code != 0) {
    // Without this the user could not tell a mail that never left from one
    // on its way.
    const std::string status = r.exited ? std::to_string(r.exit_code) : r.error.empty() ? "-" : r.error;
    // The status shown is the exit code if the script exited, otherwise the runner's error text,
    // or "-" when that is empty.
    ui.Message(gui::Texts(FrontStrings(), language_).Format(kMsgSendTestFailed, {status}),
               gui::MessageIcon::kError);
  }
  // No field is at fault when the script fails, so the result is the same as after success and
  // only the message tells the user.
  return std::nullopt;
}

AnalysisDialog::AnalysisDialog(fs::path folder, Language language, std::time_t now, ProgramRunner& runner)
    : folder_(std::move(folder)), language_(language), runner_(runner) {
  data.form = DefaultAnalysisForm(language, now);
  data.status = std::string(FrontString(kStringStart, language));
}

gui::ControlStates AnalysisDialog::States() const {
  gui::ControlStates states;
  gui::SetLabel(states, "status", data.status);
  return states;
}

std::optional<gui::FieldError> AnalysisDialog::Analyze(gui::Ui& ui, const std::function<void()>& show) {
  FormError error;
  if (!ValidateAnalysisForm(data.form, language_, error)) return Refusal(error);
  data.status = std::string(FrontString(kStringAnalyzing, language_));
  data.progress = 0;
  // The analysis blocks until it is done, so the new status and the zeroed progress have to be
  // drawn before it starts.
  show();
  // The result is a string number, whose text becomes the final status. The callback launches a
  // viewer for each target the run hands over.
  const int done = RunAnalysisForm(data.form, language_, folder_, [&ui](const std::string& target) {
    // The report goes to the browser, the work file to the text editor.
    const std::vector<std::string> command =
        target.starts_with("file://") ? gui::OpenerCommand(target) : gui::EditorCommand(target);
    if (!command.empty()) ui.Launch(command);
  });
  data.status = std::string(FrontString(done, language_));
  data.progress = 50;
  show();
  data.progress = 100;
  show();
  return std::nullopt;
}

void AnalysisDialog::SenderEntry(gui::Ui& ui) {
  // A new dialog for each opening reads the stored settings again, so edits that were not saved
  // are gone the next time.
  SenderEntryDialog dialog(folder_, language_, runner_);
  ui.RunDialog(dialog);
}

void AnalysisDialog::About(gui::Ui& ui) {
  AboutDialog dialog;
  ui.RunDialog(dialog);
}

int RunFrontEnd(gui::Ui& ui, const fs::path& folder, Language language) {
  std::error_code ec;
  fs::current_path(folder, ec);
  // Declared before the dialog, which holds a reference to it and so must be destroyed first.
  DirectRunner runner;
  AnalysisDialog dialog(folder, language, std::time(nullptr), runner);
  ui.RunDialog(dialog);
  return 0;
}

}  // namespace orvel::logreport
