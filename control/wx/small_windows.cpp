// "Account of Services" and "Warning:Message ID".
#include <wx/sizer.h>

#include "control/control_strings.h"
#include "control/small_dialogs.h"
#include "control/wx/control_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

// Lets the user choose between two accounts and type the name for the first. Nothing is checked on
// closing, as Accept agrees to any input; which controls can be used is left to the model's
// Enable.
class ServiceAccountWindow : public gui::wx::ModelDialog {
 public:
  ServiceAccountWindow(gui::wx::WxUi& ui, ServiceAccountDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kServiceAccountCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    auto* content = new wxBoxSizer(wxVERTICAL);
    // One call creates both buttons, so they form one group over data.choice although they are
    // placed in different sizers below. Index 0 is the service account, which shares its row with
    // the edit, and index 1 the local system.
    const auto radios = form_.Radios(
        this, "choice", {std::string(t(kServiceAccountRadio)), std::string(t(kLocalSystemRadio))},
        &model_.data.choice);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(radios[0], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    row->Add(form_.Label(this, "account_label", t(kServiceAccountLabel)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    // The minimum width is about 28 characters, and the proportion of 1 lets the edit grow with
    // the dialog; the 255 limits the text, not the width.
    wxTextCtrl* account = form_.Text(this, "account", &model_.data.account, 255);
    account->SetMinSize(wxSize(account->GetCharWidth() * 28, -1));
    row->Add(account, 1, wxEXPAND);
    content->Add(row, 0, wxALL | wxEXPAND, 4);
    content->Add(radios[1], 0, wxALL, 4);
    // "OK" only.
    Finish(content, false);
  }

 private:
  gui::ControlStates States() override { return model_.Enable(); }
  bool Accept() override { return true; }
  ServiceAccountDialog& model_;
};

// Explains in fixed texts which number to enter and offers one edit for it. No reference to the
// model is kept, because only the constructor uses it; the edit still points into model.data,
// which therefore has to outlive the window.
class MessageIdWindow : public gui::wx::ModelDialog {
 public:
  MessageIdWindow(gui::wx::WxUi& ui, MessageIdDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kMessageIdCaption)) {
    const gui::Texts& t = ui.texts();
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Label(this, "original", t(kMessageIdOriginal)), 0, wxALL, 4);
    content->Add(form_.Label(this, "new_install", t(kMessageIdNewInstall)), 0, wxALL, 4);
    content->Add(form_.Label(this, "switchover", t(kMessageIdSwitchover)), 0, wxALL, 4);
    // The border on the left indents the explanation under its heading, which has a border of only
    // 4.
    content->Add(form_.Label(this, "switchover_text", t(kMessageIdSwitchoverText)), 0, wxLEFT | wxBOTTOM, 16);
    content->Add(form_.Label(this, "others", t(kMessageIdOthers)), 0, wxALL, 4);
    content->Add(form_.Label(this, "others_text", t(kMessageIdOthersText)), 0, wxLEFT | wxBOTTOM, 16);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(form_.Label(this, "message_id_label", t(kMessageIdLabel)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             6);
    wxTextCtrl* number = form_.Number(this, "message_id", &model.data.message_id);
    number->SetMinSize(wxSize(number->GetCharWidth() * 14, -1));
    row->Add(number);
    content->Add(row, 0, wxALL, 4);
    Finish(content);
  }

 private:
  bool Accept() override { return true; }
};

}  // namespace

// Unlike the page factories, these return a unique_ptr, so the caller owns the dialog, and they
// ignore the parent window passed in. The return type is spelled out because make_unique yields a
// pointer to the derived class, while the two factories have to hand over a wxDialog.
void RegisterSmallDialogs(gui::wx::WxUi& ui) {
  ui.RegisterDialog("ServiceAccount",
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<ServiceAccountWindow>(
                          ui, dynamic_cast<ServiceAccountDialog&>(model));
                    });
  ui.RegisterDialog("MessageId",
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<MessageIdWindow>(ui, dynamic_cast<MessageIdDialog&>(model));
                    });
}

}  // namespace orvel::control
