/*
 * Implements the program's user interface with modal wxWidgets windows. Models are matched by
 * window name to registered factories, which build their dialogs and pages. Dialogs run through
 * ShowModal, which keeps a stack of running windows; its last entry becomes the parent of whatever
 * opens next. The file, folder and progress dialogs take that parent but do not join the stack. In
 * smoke mode the first window to go through ShowModal is also reported on standard output.
 */
#include "gui/wx/wx_ui.h"

#include <wx/artprov.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "gui/frame_strings.h"
#include "gui/launch.h"
#include "gui/wx/credential_window.h"
#include "gui/wx/form.h"
#include "gui/wx/window_trace.h"
#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {
namespace {

wxArtID ArtOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return wxART_INFORMATION;
    case MessageIcon::kExclamation:
      return wxART_WARNING;
    case MessageIcon::kError:
      return wxART_ERROR;
    case MessageIcon::kQuestion:
      return wxART_QUESTION;
    case MessageIcon::kNone:
      break;
  }
  // An empty art id means no icon; MessageDialog tests for kNone itself and does not ask for a
  // bitmap then.
  return wxArtID();
}

// A message or a question: icon, text and the buttons OK, or Yes and No.
class MessageDialog : public wxDialog {
 public:
  MessageDialog(WxUi& ui, std::string_view window_name, std::string_view caption, std::string_view text,
                MessageIcon icon, bool question)
      : wxDialog(ui.TopWindow(), wxID_ANY, Wx(caption), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE, Wx(window_name)),
        form_("") {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (icon != MessageIcon::kNone) {
      const wxBitmap bitmap = wxArtProvider::GetBitmap(ArtOf(icon), wxART_MESSAGE_BOX);
      // An art provider may have no bitmap for the id, in which case the text stands alone.
      if (bitmap.IsOk()) row->Add(new wxStaticBitmap(this, wxID_ANY, bitmap), 0, wxALL, 8);
    }
    row->Add(form_.Label(this, "text", text), 1, wxALL | wxALIGN_CENTER_VERTICAL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    const Texts& frame = ui.frame();
    // Builds a button action that ends the dialog with the given code. The code is captured by
    // value because the action runs long after this call has returned.
    auto end = [this](int code) { return [this, code] { EndModal(code); }; };
    if (question) {
      buttons->Add(form_.Button(this, "yes", frame(kFrameYes), end(wxID_YES), wxID_YES), 0, wxALL, 4);
      buttons->Add(form_.Button(this, "no", frame(kFrameNo), end(wxID_NO), wxID_NO), 0, wxALL, 4);
      // Escape or closing the window counts as No, so a question is confirmed only by an explicit
      // Yes.
      SetEscapeId(wxID_NO);
      SetAffirmativeId(wxID_YES);
    } else {
      buttons->Add(form_.Button(this, "ok", frame(kFrameOk), end(wxID_OK), wxID_OK), 0, wxALL, 4);
      // With a single button, Escape and closing the window give the same result as OK.
      SetEscapeId(wxID_OK);
    }
    buttons->AddStretchSpacer();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 1, wxEXPAND | wxALL, 8);
    top->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
  }

 private:
  Form form_;
};

class PasswordDialog : public wxDialog {
 public:
  PasswordDialog(WxUi& ui, std::string_view caption, std::string_view label)
      : wxDialog(ui.TopWindow(), wxID_ANY, Wx(caption), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE, "Password"),
        form_("") {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(form_.Label(this, "label", label), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    // The field is tied to value_, which the OK action fills before the dialog ends.
    wxTextCtrl* edit = form_.Text(this, "password", &value_, 128, true);
    // Wide enough for about 24 average characters; -1 leaves the height to the control.
    edit->SetMinSize(wxSize(edit->GetCharWidth() * 24, -1));
    row->Add(edit, 1, wxALL | wxEXPAND, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    // OK is the default button: Enter in the field presses it.
    wxButton* ok = form_.Button(
        this, "ok", ui.frame()(kFrameOk),
        [this] {
          // The typed text must reach value_ before EndModal, since the caller reads value() as
          // soon as the modal loop returns.
          form_.FromWindow(nullptr);
          EndModal(wxID_OK);
        },
        wxID_OK);
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 4);
    buttons->Add(form_.Button(this, "cancel", ui.frame()(kFrameCancel), nullptr, wxID_CANCEL), 0, wxALL, 4);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 1, wxEXPAND | wxALL, 8);
    top->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    edit->SetFocus();
  }
  [[nodiscard]] const std::string& value() const { return value_; }

 private:
  Form form_;
  std::string value_;
};

class WxProgress : public Progress {
 public:
  // The range must be positive, so a maximum of 0 or less becomes 1. Without wxPD_CAN_ABORT the
  // dialog offers no Cancel button, and wxPD_AUTO_HIDE hides it once the value reaches the
  // maximum.
  WxProgress(wxWindow* parent, std::string_view title, std::string_view text, int maximum)
      : dialog_(Wx(title), Wx(text), maximum > 0 ? maximum : 1, parent, wxPD_APP_MODAL | wxPD_AUTO_HIDE) {
    dialog_.SetName("Progress");
  }
  bool Update(int value, std::string_view text) override { return dialog_.Update(value, Wx(text)); }

 private:
  wxProgressDialog dialog_;
};

}  // namespace

WxUi::WxUi(Texts texts, std::string title)
    : texts_(texts), frame_(FrameStrings(), texts.language()), title_(std::move(title)) {
  // The frame's own dialogs, shown for any program.
  RegisterDialog(kCredentialWindow, [](wxWindow*, DialogModel& model, WxUi& ui) {
    // The cast to a reference throws std::bad_cast if a model uses this window name without being
    // a CredentialDialog.
    return MakeCredentialWindow(ui, dynamic_cast<CredentialDialog&>(model));
  });
}

WxUi::~WxUi() = default;

void WxUi::RegisterDialog(std::string_view window_name, DialogFactory factory) {
  // Registering a name again replaces the earlier factory, including the credentials one set by
  // the constructor.
  dialogs_[std::string(window_name)] = std::move(factory);
}

void WxUi::RegisterPage(std::string_view window_name, PageFactory factory) {
  pages_[std::string(window_name)] = std::move(factory);
}

wxWindow* WxUi::MakePage(wxWindow* parent, PageModel& page) {
  const auto it = pages_.find(page.WindowName());
  if (it != pages_.end()) return it->second(parent, page, *this);
  // The panel still carries the page's window name, so it can be found like a registered page.
  return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                     Wx(page.WindowName()));
}

// Null while no dialog is running, so the first dialog gets no explicit parent.
wxWindow* WxUi::TopWindow() const { return running_.empty() ? nullptr : running_.back(); }

// Blocks until the dialog ends and returns its code. The dialog is on the stack exactly while its
// modal loop runs, so windows opened from its handlers become its children, and the previous
// window is on top again afterwards.
int WxUi::ShowModal(wxDialog& dialog) {
  dialog.CentreOnScreen();
  // Must precede the modal loop, because the report is triggered by the dialog's show event.
  if (smoke_ && !smoke_reported_) StartSmoke(dialog);
  running_.push_back(&dialog);
  const int result = dialog.ShowModal();
  running_.pop_back();
  return result;
}

void WxUi::StartSmoke(wxDialog& dialog) {
  // Set before anything is shown, so a dialog opened later is not reported as well.
  smoke_reported_ = true;
  // Once the window is on the screen and laid out, its geometry goes to
  // standard output; the end of standard input closes it.
  auto* timer = new wxTimer();
  timer->Bind(wxEVT_TIMER, [&dialog, timer](wxTimerEvent&) {
    std::cout << SmokeReport(dialog) << std::endl;
    std::thread([&dialog] {
      std::string line;
      while (std::getline(std::cin, line)) {
      }
      // Window calls belong to the GUI thread, so the reading thread only posts the EndModal call
      // to it.
      dialog.CallAfter([&dialog] { dialog.EndModal(wxID_CANCEL); });
    }).detach();
    delete timer;
  });
  dialog.Bind(wxEVT_SHOW, [timer](wxShowEvent& e) {
    // This event also arrives when a window is hidden, hence the IsShown test.
    if (e.IsShown() && !timer->IsRunning()) timer->StartOnce(300);
    e.Skip();
  });
}

void WxUi::Message(std::string_view text, MessageIcon icon, std::string_view caption) {
  // An empty caption falls back to the program's title.
  MessageDialog dialog(*this, "Message", caption.empty() ? title_ : caption, text, icon, false);
  ShowModal(dialog);
}

bool WxUi::Question(std::string_view text, MessageIcon icon, std::string_view caption) {
  MessageDialog dialog(*this, "Question", caption.empty() ? title_ : caption, text, icon, true);
  return ShowModal(dialog) == wxID_YES;
}

std::optional<std::string> WxUi::Password(std::string_view caption, std::string_view label) {
  PasswordDialog dialog(*this, caption, label);
  // Nullopt means the prompt was cancelled; an empty string means OK was pressed on an empty
  // field.
  if (ShowModal(dialog) != wxID_OK) return std::nullopt;
  return dialog.value();
}

std::optional<std::string> WxUi::ChooseFile(const FileChoice& choice) {
  // Saving asks before replacing an existing file, while opening accepts only a file that exists.
  long style = choice.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  wxFileDialog dialog(
      TopWindow(), Wx(choice.title), Wx(choice.folder), Wx(choice.file),
      choice.patterns.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : Wx(choice.patterns), style);
  // Runs its own modal loop rather than WxUi::ShowModal, so it is neither stacked nor reported in
  // smoke mode.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return Utf8(dialog.GetPath());
}

std::optional<std::string> WxUi::ChooseFolder(std::string_view title, std::string_view start) {
  wxDirDialog dialog(TopWindow(), Wx(title), Wx(start), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return Utf8(dialog.GetPath());
}

std::unique_ptr<Progress> WxUi::StartProgress(std::string_view title, std::string_view text, int maximum) {
  return std::make_unique<WxProgress>(TopWindow(), title, text, maximum);
}

bool WxUi::Launch(const std::vector<std::string>& argv) { return LaunchDetached(argv); }

bool WxUi::RunDialog(DialogModel& dialog) {
  const auto it = dialogs_.find(dialog.WindowName());
  // False covers an unregistered name, a factory that made no window and a dialog not ended with
  // OK; callers cannot tell these apart.
  if (it == dialogs_.end()) return false;
  std::unique_ptr<wxDialog> window = it->second(TopWindow(), dialog, *this);
  // The window is destroyed on return, so results must already be in the model by then.
  return window != nullptr && ShowModal(*window) == wxID_OK;
}

}  // namespace orvel::gui::wx
