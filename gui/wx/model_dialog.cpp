/*
 * Binds a dialog or a sheet page to its model through a Form. A user's change takes one path:
 * values out of the window, the enabling rules from States(), then the Changed() hook. A dialog
 * ends itself once Accept() agrees, while a page just reports from Commit() whether the sheet may
 * go on to apply.
 */
#include "gui/wx/model_dialog.h"

#include "gui/frame_strings.h"
#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {

ModelDialog::ModelDialog(WxUi& ui, std::string_view window_name, std::string_view title, long style)
    : wxDialog(ui.TopWindow(), wxID_ANY, Wx(title), wxDefaultPosition, wxDefaultSize, style, Wx(window_name)),
      ui_(ui),
      form_(std::string(ui.frame()(kFrameEnterNumber))) {
  form_.OnChange([this] {
    // With no Ui to report through and the result left unread, a half-typed number does not hold
    // up the enabling rules; OK reads the fields again with &ui_.
    form_.FromWindow(nullptr);
    form_.Apply(States());
    Changed();
  });
}

void ModelDialog::Finish(wxSizer* content, bool with_cancel) {
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  wxButton* ok = form_.Button(
      this, "ok", ui_.frame()(kFrameOk),
      [this] {
        if (!form_.FromWindow(&ui_)) return;
        if (Accept()) EndModal(wxID_OK);
      },
      wxID_OK);
  ok->SetDefault();
  buttons->Add(ok, 0, wxALL, 4);
  if (with_cancel) {
    buttons->Add(form_.Button(this, "cancel", ui_.frame()(kFrameCancel), nullptr, wxID_CANCEL), 0, wxALL, 4);
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(content, 1, wxEXPAND | wxALL, 8);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(top);
  // States() is virtual, so when Finish() is called from a constructor it resolves to the class
  // whose constructor is running.
  ShowValues();
}

void ModelDialog::ShowValues() {
  form_.ToWindow();
  form_.Apply(States());
}

void ModelDialog::Refuse(const FieldError& error) {
  ui_.Message(error.message, MessageIcon::kExclamation, {});
  form_.Focus(error.control);
}

bool ModelDialog::Accepted(const std::optional<FieldError>& refusal) {
  if (!refusal) return true;
  Refuse(*refusal);
  return false;
}

ModelPage::ModelPage(wxWindow* parent, WxUi& ui, PageModel& page)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, Wx(page.WindowName())),
      ui_(ui),
      page_(page),
      form_(std::string(ui.frame()(kFrameEnterNumber))) {
  form_.OnChange([this] {
    form_.FromWindow(nullptr);
    form_.Apply(States());
    // Marked before on_modified_ runs, since the sheet's handler asks AnyModified() to decide on
    // the Apply button.
    page_.SetModified();
    Changed();
    if (on_modified_) on_modified_();
  });
}

void ModelPage::Finish(wxSizer* content) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(content, 1, wxEXPAND | wxALL, 8);
  SetSizer(top);
}

void ModelPage::Activate() { ShowValues(); }

bool ModelPage::Commit() {
  if (!form_.FromWindow(&ui_)) return false;
  if (const auto error = CheckValues()) {
    ui_.Message(error->message, MessageIcon::kExclamation, {});
    form_.Focus(error->control);
    return false;
  }
  return true;
}

void ModelPage::ShowValues() {
  form_.ToWindow();
  form_.Apply(States());
}

}  // namespace orvel::gui::wx
