// The main window: the log, the days, the usage warning, the counting mode
// and the report form, with the status and progress of the analysis, under
// the program's icon.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"
#include "logreport/front_end.h"
#include "logreport/wx/front_windows.h"

namespace orvel::logreport {
namespace {

using gui::wx::Wx;

class AnalysisWindow : public gui::wx::ModelDialog {
 public:
  AnalysisWindow(gui::wx::WxUi& ui, AnalysisDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kTitle), wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
        model_(model) {
    // The program's icon in its title bar, in the task list and on the
    // window minimised: the main window may be minimised, as a program's
    // main window is.
    SetIcons(TallyrawinIcons());
    const gui::Texts& t = ui.texts();
    AnalysisForm& f = model_.data.form;
    auto* content = new wxBoxSizer(wxVERTICAL);

    auto* fields = new wxFlexGridSizer(2, 6, 8);
    fields->Add(form_.Label(this, "log_name_label", t(kLogListsLabel)), 0, wxALIGN_CENTER_VERTICAL);
    std::vector<std::string> logs;
    for (int type = 1; type <= 9; ++type) logs.emplace_back(LogName(type, t.language()));
    wxComboBox* combo = form_.Combo(this, "log_name", logs, &f.log_name);
    combo->SetMinSize(wxSize(combo->GetCharWidth() * 36, -1));
    fields->Add(combo, 0, wxEXPAND);
    fields->Add(form_.Label(this, "from_label", t(kFromDateLabel)), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(DateRow("from", &f.from_year, &f.from_month, &f.from_day));
    fields->Add(form_.Label(this, "to_label", t(kToDateLabel)), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(DateRow("to", &f.to_year, &f.to_month, &f.to_day));
    fields->Add(form_.Label(this, "percent_label", t(kWarningUsageLabel)), 0, wxALIGN_CENTER_VERTICAL);
    auto* usage = new wxBoxSizer(wxHORIZONTAL);
    wxTextCtrl* percent = form_.Number(this, "percent", &f.percent, 3);
    percent->SetMinSize(wxSize(percent->GetCharWidth() * 6, -1));
    usage->Add(percent, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    usage->Add(form_.Check(this, "alert", t(kSendWarningCheck), &f.alert), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(usage);
    content->Add(fields, 0, wxALL, 4);

    auto* choices = new wxBoxSizer(wxHORIZONTAL);
    auto* origin = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kOriginGroup)));
    for (wxRadioButton* b : form_.Radios(
             origin->GetStaticBox(), "mode",
             {std::string(t(kModeAddress)), std::string(t(kModeIp)), std::string(t(kModeTimes))}, &f.mode)) {
      origin->Add(b, 0, wxALL, 2);
    }
    choices->Add(origin, 1, wxEXPAND | wxRIGHT, 8);
    auto* view = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kViewFormGroup)));
    for (wxRadioButton* b : form_.Radios(view->GetStaticBox(), "form",
                                         {std::string(t(kViewHtml)), std::string(t(kViewText))}, &f.form)) {
      view->Add(b, 0, wxALL, 2);
    }
    choices->Add(view, 1, wxEXPAND);
    content->Add(choices, 0, wxALL | wxEXPAND, 4);

    content->Add(form_.Label(this, "status", model_.data.status), 0, wxALL | wxEXPAND, 4);
    content->Add(form_.Gauge(this, "progress", &model_.data.progress, 100), 0, wxALL | wxEXPAND, 4);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(form_.Button(this, "analyzes", t(kAnalyzesButton), [this] { OnAnalyzes(); }), 0, wxALL, 4);
    buttons->Add(form_.Button(this, "sender_entry", t(kSenderEntryButton),
                              [this] {
                                form_.FromWindow(nullptr);
                                model_.SenderEntry(ui_);
                              }),
                 0, wxALL, 4);
    // There is no system menu to carry the About item: it is a button.
    buttons->Add(form_.Button(this, "about", t(kStringAbout), [this] { model_.About(ui_); }), 0, wxALL, 4);
    buttons->AddStretchSpacer();
    buttons->Add(form_.Button(this, "close", t(kCloseButton), nullptr, wxID_CANCEL), 0, wxALL, 4);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(content, 1, wxEXPAND | wxALL, 8);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(top);
    ShowValues();
  }

 private:
  wxSizer* DateRow(const std::string& name, int* year, int* month, int* day) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxTextCtrl* y = form_.Number(this, name + "_year", year, 4);
    y->SetMinSize(wxSize(y->GetCharWidth() * 7, -1));
    row->Add(y, 0, wxRIGHT, 4);
    for (auto [part, value] : {std::pair{"_month", month}, std::pair{"_day", day}}) {
      wxTextCtrl* edit = form_.Number(this, name + part, value, 2);
      edit->SetMinSize(wxSize(edit->GetCharWidth() * 5, -1));
      row->Add(edit, 0, wxRIGHT, 4);
    }
    return row;
  }

  void OnAnalyzes() {
    if (!form_.FromWindow(&ui_)) return;
    // The status is drawn at once, since the analysis holds the window
    // until it ends; the whole window is drawn again afterwards.
    Accepted(model_.Analyze(ui_, [this] {
      ShowValues();
      Layout();
      Update();
    }));
    Refresh();
  }

  gui::ControlStates States() override { return model_.States(); }
  // The dialog has no OK: "Close" ends it.
  bool Accept() override { return false; }

  AnalysisDialog& model_;
};

}  // namespace

void RegisterAnalysisWindow(gui::wx::WxUi& ui) {
  ui.RegisterDialog(kAnalysisWindow,
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<AnalysisWindow>(ui, dynamic_cast<AnalysisDialog&>(model));
                    });
}

}  // namespace orvel::logreport
