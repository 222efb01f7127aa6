// The front end (tallyrawin) without its windows: the analysis dialog that
// is the program's main window, the mailing dialog it opens and the About
// box. Each is a dialog model; the windows only show and collect its data
// and call its commands. Files live in the program folder, which is the
// current folder while the program runs.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/dialog_model.h"
#include "gui/ui.h"
#include "logreport/analysis_form.h"
#include "logreport/sender_entry.h"

namespace orvel::logreport {

inline constexpr std::string_view kAnalysisWindow = "Tallyrawin";
inline constexpr std::string_view kSenderEntryWindow = "SenderEntry";
inline constexpr std::string_view kAboutWindow = "About";

// The window's name of a control the checks name (FormError::control).
std::string_view ControlName(int control);

class AboutDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return kAboutWindow; }
};

// The mailing dialog: its form starts from sendmail.ini of the program
// folder; OK and Send test refuse a field the checks refuse.
class SenderEntryDialog : public gui::DialogModel {
 public:
  SenderEntryDialog(std::filesystem::path folder, Language language, ProgramRunner& runner);
  [[nodiscard]] std::string_view WindowName() const override { return kSenderEntryWindow; }

  SenderEntryForm data;

  // OK: deletes the stored job, rewrites the files and schedules the job
  // when "Enable" is ticked.
  std::optional<gui::FieldError> Ok();
  // Send test: rewrites the files and runs the script at once; a script
  // that fails is reported to the user.
  std::optional<gui::FieldError> SendTest(gui::Ui& ui);

 private:
  [[nodiscard]] std::optional<gui::FieldError> Check() const;

  std::filesystem::path folder_;
  Language language_;
  ProgramRunner& runner_;
};

class AnalysisDialog : public gui::DialogModel {
 public:
  // The fields as the dialog starts: today's date, the SMTP received log,
  // the start text as the status.
  AnalysisDialog(std::filesystem::path folder, Language language, std::time_t now, ProgramRunner& runner);
  [[nodiscard]] std::string_view WindowName() const override { return kAnalysisWindow; }

  struct Data {
    AnalysisForm form;
    std::string status;
    int progress = 0;  // 0 to 100
  } data;

  // The status text shown.
  [[nodiscard]] gui::ControlStates States() const;

  // Analyzes: a refused field, or the analysis run in this process with the
  // report shown in the browser (or the work file in the editor). `show`
  // redraws the window between the steps.
  std::optional<gui::FieldError> Analyze(gui::Ui& ui, const std::function<void()>& show);
  // Sender entry: the mailing dialog.
  void SenderEntry(gui::Ui& ui);
  void About(gui::Ui& ui);

 private:
  std::filesystem::path folder_;
  Language language_;
  ProgramRunner& runner_;
};

// The program: makes the program folder the current folder and runs the
// analysis dialog until it is closed. The exit status.
int RunFrontEnd(gui::Ui& ui, const std::filesystem::path& folder, Language language);

}  // namespace orvel::logreport
