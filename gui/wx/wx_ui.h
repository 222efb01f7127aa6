// The Ui of the windowed programs drawn with wxWidgets. Dialog models are
// shown by the adapters the program registers under their window names;
// messages, questions and password prompts are small dialogs of the frame
// (named "Message", "Question" and "Password", so that tests can read and
// click them like any other window), and so is the credentials dialog
// (gui/credential_dialog.h).
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/property_sheet.h"
#include "gui/string_table.h"
#include "gui/ui.h"

namespace orvel::gui::wx {

class WxUi;

// Makes the window of a dialog model (a wxDialog the Ui runs modally).
using DialogFactory =
    std::function<std::unique_ptr<wxDialog>(wxWindow* parent, DialogModel& model, WxUi& ui)>;
// Makes the window of a property page inside a sheet.
using PageFactory = std::function<wxWindow*(wxWindow* parent, PageModel& page, WxUi& ui)>;

class WxUi : public Ui {
 public:
  // `texts`: the program's string table in the user's language; `title`:
  // the caption of messages that name none.
  WxUi(Texts texts, std::string title);
  ~WxUi() override;

  [[nodiscard]] const Texts& texts() const { return texts_; }
  // The frame's own strings (buttons, number refusals) in the same language.
  [[nodiscard]] const Texts& frame() const { return frame_; }

  void RegisterDialog(std::string_view window_name, DialogFactory factory);
  void RegisterPage(std::string_view window_name, PageFactory factory);
  // The window of a page; an empty panel when no adapter is registered.
  wxWindow* MakePage(wxWindow* parent, PageModel& page);

  // Runs a window modally above the current one. In smoke mode the first
  // window run is the one reported (see program.h).
  int ShowModal(wxDialog& dialog);
  // The window new dialogs belong to (the innermost running one).
  [[nodiscard]] wxWindow* TopWindow() const;

  void Message(std::string_view text, MessageIcon icon, std::string_view caption) override;
  bool Question(std::string_view text, MessageIcon icon, std::string_view caption) override;
  std::optional<std::string> Password(std::string_view caption, std::string_view label) override;
  std::optional<std::string> ChooseFile(const FileChoice& choice) override;
  std::optional<std::string> ChooseFolder(std::string_view title, std::string_view start) override;
  std::unique_ptr<Progress> StartProgress(std::string_view title, std::string_view text,
                                          int maximum) override;
  bool Launch(const std::vector<std::string>& argv) override;
  bool RunDialog(DialogModel& dialog) override;

  // Smoke mode: the first window run prints its geometry to standard output
  // once shown, and closes when standard input ends.
  void SetSmoke(bool on) { smoke_ = on; }
  [[nodiscard]] bool smoke_reported() const { return smoke_reported_; }

 private:
  void StartSmoke(wxDialog& dialog);

  Texts texts_;
  Texts frame_;
  std::string title_;
  std::map<std::string, DialogFactory, std::less<>> dialogs_;
  std::map<std::string, PageFactory, std::less<>> pages_;
  std::vector<wxWindow*> running_;
  bool smoke_ = false;
  bool smoke_reported_ = false;
};

}  // namespace orvel::gui::wx
