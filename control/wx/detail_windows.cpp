// The service detail dialogs: listen settings of the receiver, the POP3 and
// the IMAP4 server, and the delivery agent's details.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "control/control_strings.h"
#include "control/delivery_details.h"
#include "control/listen_details.h"
#include "control/services_page.h"
#include "control/wx/control_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

// One window serves the receiver, the POP3 and the IMAP4 server. The model's service picks the
// caption, the wording, the length limits and whether the sender reliability group exists, while
// the controls are bound straight to the fields of the model's data.
class ListenDetailsWindow : public gui::wx::ModelDialog {
 public:
  ListenDetailsWindow(gui::wx::WxUi& ui, ListenDetailsDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(Caption(model.service()))), model_(model) {
    const gui::Texts& t = ui.texts();
    const bool imap4 = model.service() == ListenService::kImap4;
    // For SMTP and POP3 the address field is given a limit of 40 characters and the port field one
    // of 6; for IMAP4 both are given 0.
    const bool limited = model.service() != ListenService::kImap4;
    ListenDetailsData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);

    auto* sessions = new wxBoxSizer(wxHORIZONTAL);
    sessions->Add(form_.Label(this, "accept_limit_label", t(imap4 ? kSessionsImap4 : kSessions)), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    wxTextCtrl* limit = form_.Number(this, "accept_limit", &d.accept_limit);
    limit->SetMinSize(wxSize(limit->GetCharWidth() * 8, -1));
    sessions->Add(limit, 0, wxALIGN_CENTER_VERTICAL);
    content->Add(sessions, 0, wxALL, 4);

    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kSetIp)));
    wxWindow* in = box->GetStaticBox();
    for (wxRadioButton* b : form_.Radios(in, "listen_mode",
                                         {std::string(t(imap4 ? kRepliesAllImap4 : kRepliesAll)),
                                          std::string(t(imap4 ? kRepliesListImap4 : kRepliesList))},
                                         &d.listen_mode)) {
      box->Add(b, 0, wxALL, 2);
    }
    // Two columns, filled row by row from the left, so the order of the Add calls decides what
    // stands where: labels, then lists, then entry fields. Spare width is split 3 to 1, so of 80
    // extra pixels the addresses get 60 and the ports 20.
    auto* lists = new wxFlexGridSizer(2, 4, 6);
    lists->AddGrowableCol(0, 3);
    lists->AddGrowableCol(1, 1);
    lists->Add(form_.Label(in, "addresses_label", t(kIpAddress)));
    lists->Add(form_.Label(in, "ports_label", t(kPort)));
    wxListBox* addresses = form_.List(in, "addresses", &d.addresses, &d.address_selection);
    wxListBox* ports = form_.List(in, "ports", &d.ports, &d.port_selection);
    // Sizes are counted in characters of the control's own font, so the lists grow with the font.
    // Both are 7 lines high to keep their rows side by side.
    addresses->SetMinSize(wxSize(addresses->GetCharWidth() * 28, addresses->GetCharHeight() * 7));
    ports->SetMinSize(wxSize(ports->GetCharWidth() * 9, ports->GetCharHeight() * 7));
    lists->Add(addresses, 1, wxEXPAND);
    lists->Add(ports, 1, wxEXPAND);
    lists->Add(form_.Text(in, "address_edit", &d.address_edit, limited ? 40 : 0), 0, wxEXPAND);
    lists->Add(form_.Text(in, "port_edit", &d.port_edit, limited ? 6 : 0), 0, wxEXPAND);
    box->Add(lists, 1, wxALL | wxEXPAND, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(form_.Button(in, "add", t(kAddEntry),
                              [this] {
                                // The order matters: the typed values go to the model first, the
                                // model changes its lists, and the window is then filled again.
                                // Without the first step Add would work on old entry texts, and
                                // without the last the new row would not show.
                                form_.FromWindow(nullptr);
                                model_.Add(ui_);
                                ShowValues();
                              }),
                 0, wxRIGHT, 6);
    buttons->Add(form_.Button(in, "delete", t(kDeleteEntry), [this] {
      // Delete works on the selection held in the model's data, so the current one has to be
      // fetched from the window first.
      form_.FromWindow(nullptr);
      model_.Delete();
      ShowValues();
    }));
    box->Add(buttons, 0, wxALL, 4);
    content->Add(box, 1, wxALL | wxEXPAND, 4);

    // Only the receiver has this choice. For the other two services from_sec_level is bound to no
    // control, so this window leaves its value alone.
    if (model.service() == ListenService::kSmtp) {
      auto* trust = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kSenderReliability)));
      for (wxRadioButton* b : form_.Radios(trust->GetStaticBox(), "from_sec_level",
                                           {std::string(t(kFromSecAuthId)), std::string(t(kFromSecEnvelope)),
                                            std::string(t(kFromSecHeader))},
                                           &d.from_sec_level)) {
        trust->Add(b, 0, wxALL, 2);
      }
      content->Add(trust, 0, wxALL | wxEXPAND, 4);
    }
    Finish(content);
  }

 private:
  // Static because the constructor calls it for the base class's arguments, before this object's
  // own members exist. The IMAP4 case leaves the switch for the last return, which gives the
  // function a value on every path; with no default label a compiler can still warn of a service
  // that was left out.
  static int Caption(ListenService service) {
    switch (service) {
      case ListenService::kSmtp:
        return kSmtpDetailsCaption;
      case ListenService::kPop3:
        return kPop3DetailsCaption;
      case ListenService::kImap4:
        break;
    }
    return kImap4DetailsCaption;
  }

  bool Accept() override { return Accepted(model_.OnOK()); }

  ListenDetailsDialog& model_;
};

// Lays the delivery settings out as rows of label, control and unit. The model decides which
// controls are enabled, checks the retry fields as the user leaves them and has the last word on
// OK.
class DeliveryDetailsWindow : public gui::wx::ModelDialog {
 public:
  DeliveryDetailsWindow(gui::wx::WxUi& ui, DeliveryDetailsDialog& model)
      : ModelDialog(ui, model.WindowName(), ui.texts()(kSmtpDetailsCaption)), model_(model) {
    const gui::Texts& t = ui.texts();
    DeliveryDetailsData& d = model_.data;
    // The grid has three columns and places items purely by count. A row with fewer parts must
    // fill up with empty spacers, or everything after it slides into the wrong column: a check box
    // takes one cell and is followed by two spacers.
    auto* grid = new wxFlexGridSizer(3, 6, 8);
    grid->AddGrowableCol(1);
    // Adds one full row and returns the edit field so that the caller can bind events to it. The
    // names of the side labels derive from the field's name: "timeout" gives "timeout_label" and
    // "timeout_unit". A unit of 0 means no unit text, and a spacer keeps the third cell filled.
    auto number = [&](const char* name, int label, std::uint32_t* value, int unit) {
      grid->Add(form_.Label(this, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      wxTextCtrl* edit = form_.Number(this, name, value);
      edit->SetMinSize(wxSize(edit->GetCharWidth() * 10, -1));
      grid->Add(edit, 0, wxEXPAND);
      if (unit != 0) {
        grid->Add(form_.Label(this, std::string(name) + "_unit", t(unit)), 0, wxALIGN_CENTER_VERTICAL);
      } else {
        grid->AddSpacer(0);
      }
      return edit;
    };
    // The same three-cell row for text fields, which have no unit; masked is set for the password.
    auto text = [&](const char* name, int label, std::string* value, std::size_t limit, bool masked) {
      grid->Add(form_.Label(this, std::string(name) + "_label", t(label)), 0, wxALIGN_CENTER_VERTICAL);
      grid->Add(form_.Text(this, name, value, limit, masked), 0, wxEXPAND);
      grid->AddSpacer(0);
    };
    number("timeout", kRetryInterval, &d.timeout, kSeconds);
    grid->Add(form_.Check(this, "with_retry_interval", t(kWithRetryInterval), &d.with_retry_interval));
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    // The elements of a braced list are evaluated from left to right, so the rows appear in the
    // order written here. Position i in this array must stay in step with kRetryFields[i], since
    // the handler below passes that name to the model.
    wxTextCtrl* retry[] = {number(kRetryFields[0], kRefusalRetries, &d.refusal_retries, kTimes),
                           number(kRetryFields[1], kAbnormalStopPeriod, &d.abnormal_stop_hours, kHours),
                           number(kRetryFields[2], kNoResponsePeriod, &d.no_response_hours, kHours)};
    for (std::size_t i = 0; i < 3; ++i) {
      retry[i]->Bind(wxEVT_KILL_FOCUS, [this, i](wxFocusEvent& e) {
        // Skipping the event lets the control finish its own focus handling; a text control can
        // misbehave when a kill focus event is swallowed.
        e.Skip();
        // After the focus has moved: the message box must not open inside
        // the focus change itself.
        CallAfter([this, i] {
          form_.FromWindow(nullptr);
          // The window is filled again only when the model answers true, so in the other case the
          // controls are left as they are.
          if (model_.OnLeaveRetryField(ui_, kRetryFields[i])) ShowValues();
        });
      });
    }
    grid->Add(form_.Check(this, "esmtp", t(kSendEsmtp), &d.esmtp));
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    grid->Add(form_.Label(this, "auth_mode_label", t(kDeliveryAuthentication)), 0, wxALIGN_CENTER_VERTICAL);
    std::vector<std::string> modes(kAuthModes.begin(), kAuthModes.end());
    grid->Add(form_.Combo(this, "auth_mode", modes, &d.auth_mode, kDeliveryAuthModeLimit), 0, wxEXPAND);
    grid->AddSpacer(0);
    text("auth_id", kUserId, &d.auth_id, kDeliveryAuthIdLimit, false);
    text("auth_password", kPasswordUpper, &d.auth_password, kDeliveryAuthPasswordLimit, true);
    number("mx_cache", kMxCacheRefresh, &d.mx_cache_seconds, kSeconds);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(grid, 1, wxALL | wxEXPAND, 4);
    Finish(content);
  }

 private:
  // Which controls are enabled is worked out by the model from its data, not by the window.
  gui::ControlStates States() override { return model_.Enable(); }

  bool Accept() override {
    // On an error the values are shown again before the focus moves to the control the model
    // names, and false refuses the OK. With no error the dialog is accepted.
    if (const auto error = model_.OnOK(ui_)) {
      ShowValues();
      form_.Focus(error->control);
      return false;
    }
    return true;
  }

  DeliveryDetailsDialog& model_;
};

}  // namespace

void RegisterDetailDialogs(gui::wx::WxUi& ui) {
  // The three listen dialogs share one factory, because the model passed in already knows its
  // service. A model of another type makes the cast throw std::bad_cast.
  auto listen = [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
    return std::make_unique<ListenDetailsWindow>(ui, dynamic_cast<ListenDetailsDialog&>(model));
  };
  for (const char* name : {"SmtpDetails", "Pop3Details", "Imap4Details"}) ui.RegisterDialog(name, listen);
  ui.RegisterDialog("DeliveryDetails",
                    [](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
                      return std::make_unique<DeliveryDetailsWindow>(
                          ui, dynamic_cast<DeliveryDetailsDialog&>(model));
                    });
}

}  // namespace orvel::control
