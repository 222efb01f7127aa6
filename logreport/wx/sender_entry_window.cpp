// The mailing dialog: the daily schedule, the mail server and addresses,
// and the logs to mail.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"
#include "logreport/front_end.h"
#include "logreport/wx/front_windows.h"

namespace orvel::logreport {
namespace {

using gui::wx::Wx;

// Binds each input control to a field of the model's data by pointer, so form_ can move values
// between the two. The model must therefore outlive the window, and its data must stay in place
// while the window is open.
class SenderEntryWindow : public gui::wx::ModelDialog {
 public:
  SenderEntryWindow(gui::wx::WxUi& ui, SenderEntryDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kSenderEntryCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    MailerSettings& s = model_.data.settings;
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Label(this, "heading", t(kSenderEntryHeading)), 0, wxALL, 4);

    auto* schedule = new wxBoxSizer(wxHORIZONTAL);
    schedule->Add(form_.Check(this, "enable", t(kEnableCheck), &model_.data.enable), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
    schedule->Add(form_.Label(this, "start_time_label", t(kTimeLabel)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                  6);
    wxTextCtrl* hour = form_.Number(this, "start_time", &s.starttime, 2);
    hour->SetMinSize(wxSize(hour->GetCharWidth() * 5, -1));
    schedule->Add(hour, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    schedule->Add(form_.Label(this, "start_time_unit", t(kHourUnit)), 0, wxALIGN_CENTER_VERTICAL);
    content->Add(schedule, 0, wxALL, 4);

    auto* origin = new wxStaticBoxSizer(wxHORIZONTAL, this, Wx(t(kOriginGroup)));
    // The three choices share one integer, analyzekey, so the order of the captions decides which
    // value stands for which mode.
    for (wxRadioButton* b : form_.Radios(origin->GetStaticBox(), "mode",
                                         {std::string(t(kEntryModeAddress)), std::string(t(kEntryModeIp)),
                                          std::string(t(kEntryModeTimes))},
                                         &s.analyzekey)) {
      origin->Add(b, 0, wxALL, 4);
    }
    content->Add(origin, 0, wxALL | wxEXPAND, 4);

    // Four columns hold two pairs of label and control in each row, and cells fill from left to
    // right in the order they are added. Only the control columns, 1 and 3, take up extra width.
    auto* mail = new wxFlexGridSizer(4, 6, 8);
    mail->AddGrowableCol(1, 1);
    mail->AddGrowableCol(3, 1);
    // Adds exactly two cells, a label and its edit, which keeps the pairs aligned. The label's
    // control name is derived from the edit's: "from" gets "from_label".
    auto field = [&](std::string_view name, int label, std::string* value, bool masked = false) {
      mail->Add(form_.Label(this, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      wxTextCtrl* edit = form_.Text(this, name, value, 0, masked);
      edit->SetMinSize(wxSize(edit->GetCharWidth() * 24, -1));
      mail->Add(edit, 1, wxEXPAND);
    };
    field("smtp_server", kSmtpServerLabel, &s.smtpserver);
    mail->Add(form_.Label(this, "port_label", t(kPortLabel)), 0, wxALIGN_CENTER_VERTICAL);
    // The port and the TLS check box share one cell through this inner sizer; added separately
    // they would push all later pairs out of their columns.
    auto* port_row = new wxBoxSizer(wxHORIZONTAL);
    wxTextCtrl* port = form_.Number(this, "port", &s.port, 5);
    port->SetMinSize(wxSize(port->GetCharWidth() * 8, -1));
    port_row->Add(port, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    port_row->Add(form_.Check(this, "ssl", t(kSslCheck), &s.ssl), 0, wxALIGN_CENTER_VERTICAL);
    mail->Add(port_row);
    field("from", kFromLabel, &s.from);
    field("name", kNameLabel, &s.name);
    field("to", kToLabel, &s.to);
    mail->Add(form_.Check(this, "esmtp", t(kSmtpAuthCheck), &s.esmtp), 0, wxALIGN_CENTER_VERTICAL);
    // The check box carries its own caption and fills just one cell. This empty cell completes the
    // pair, so the user id and the password start a new row together.
    mail->AddSpacer(0);
    field("auth_id", kUserIdLabel, &s.authid);
    field("auth_pass", kPasswordLabel, &s.authpass, true);
    content->Add(mail, 0, wxALL | wxEXPAND, 4);

    auto* logs = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kSentLogsGroup)));
    // Controls inside a static box are made its children, not the dialog's, as wxWidgets advises
    // for wxStaticBoxSizer.
    wxWindow* in = logs->GetStaticBox();
    auto* checks = new wxFlexGridSizer(2, 4, 16);
    for (int type = 1; type <= 8; ++type) {
      // Log types count from 1 and the array from 0: type 1 uses kSentLog1 and log[0], type 8 uses
      // kSentLog1 + 7 and log[7]. The eight string ids must therefore stay consecutive.
      checks->Add(form_.Check(in, "log_" + std::to_string(type), t(kSentLog1 + type - 1), &s.log[type - 1]));
    }
    logs->Add(checks, 0, wxALL, 4);
    auto* usage = new wxBoxSizer(wxHORIZONTAL);
    // The ninth log stands outside the loop because its row also holds the usage percentage and
    // the warning check box.
    usage->Add(form_.Check(in, "log_9", t(kSentLog9), &s.log[8]), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
    usage->Add(form_.Label(in, "percent_label", t(kWarningUsageLabel)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
               6);
    wxTextCtrl* percent = form_.Number(in, "percent", &s.log9percent, 3);
    percent->SetMinSize(wxSize(percent->GetCharWidth() * 6, -1));
    usage->Add(percent, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    usage->Add(form_.Check(in, "alert", t(kSendWarningCheck), &s.log9send), 0, wxALIGN_CENTER_VERTICAL);
    logs->Add(usage, 0, wxALL, 4);
    content->Add(logs, 0, wxALL | wxEXPAND, 4);

    auto* test = new wxBoxSizer(wxHORIZONTAL);
    test->AddStretchSpacer();
    test->Add(form_.Button(this, "send_test", t(kSendTestButton), [this] {
      // The test works on the model, so what is typed in the window must be taken over first; if
      // that fails, no test is sent.
      if (!form_.FromWindow(&ui_)) return;
      Accepted(model_.SendTest(ui_));
    }));
    content->Add(test, 0, wxALL | wxEXPAND, 4);
    Finish(content);
  }

 private:
  // The model's Ok decides whether the dialog may close; its outcome goes through Accepted, as
  // that of the test does.
  bool Accept() override { return Accepted(model_.Ok()); }

  // Not owned: the code that runs the dialog keeps the model.
  SenderEntryDialog& model_;
};

}  // namespace

void RegisterSenderEntryWindow(gui::wx::WxUi& ui) {
  ui.RegisterDialog(kSenderEntryWindow,
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      // A model of another type under this window name ends in std::bad_cast.
                      return std::make_unique<SenderEntryWindow>(ui, dynamic_cast<SenderEntryDialog&>(model));
                    });
}

}  // namespace orvel::logreport
