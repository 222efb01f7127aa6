// The Service page: four service rows, the receiver's AUTH settings, the
// delivery agent's threads and the POP3 server's APOP switch.
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/timer.h>

#include "control/control_strings.h"
#include "control/services_page.h"
#include "control/wx/control_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

// The size a control needs for the widest of its texts (it is left showing
// the last one).
wxSize WidestOf(wxWindow* control, const std::vector<std::string>& texts) {
  // Takes the maximum of width and height separately: texts needing 80x20 and 120x18 give 120x20.
  // An empty list gives 0x0.
  wxSize size(0, 0);
  for (const std::string& text : texts) {
    control->SetLabel(Wx(text));
    // wxWidgets caches a control's best size; dropping the cached one makes sure each text is
    // measured for itself.
    control->InvalidateBestSize();
    size.IncTo(control->GetBestSize());
  }
  return size;
}

// The edits and switches are bound to model_.data, while the row buttons go through Run to a
// command of the model. ShowRows then brings labels and buttons in line with the services and
// decides whether the timer has to keep asking.
class ServicesPageWindow : public gui::wx::ModelPage {
 public:
  ServicesPageWindow(wxWindow* parent, gui::wx::WxUi& ui, ServicesPage& page)
      : ModelPage(parent, ui, page), model_(page) {
    const gui::Texts& t = ui.texts();
    auto* content = new wxBoxSizer(wxVERTICAL);

    auto* rows = new wxFlexGridSizer(7, 4, 6);
    // The handlers run long after this loop has ended, so they capture i by value. The number also
    // keeps the control names apart: row 0 has "row_0", "start_0", "port_0" and so on, the names
    // by which States can address them.
    for (std::size_t i = 0; i < kServiceRows; ++i) {
      const std::string n = std::to_string(i);
      // Room for the longest text each control can take.
      wxStaticText* label = form_.Label(this, "row_" + n, kServiceRowTable[i].name);
      label->SetMinSize(WidestOf(
          label, {std::string(kServiceRowTable[i].name), t.Format(kStartPending, {kServiceRowTable[i].name}),
                  t.Format(kStopPending, {kServiceRowTable[i].name})}));
      // Measuring left the stop-pending text on the label. The plain name goes back, while the
      // minimum size stays, so the columns need not move when a pending text appears.
      label->SetLabel(Wx(kServiceRowTable[i].name));
      rows->Add(label, 0, wxALIGN_CENTER_VERTICAL);
      wxButton* start =
          form_.Button(this, "start_" + n, t(kAddService), [this, i] { Run(i, &ServicesPage::OnStart); });
      start->SetMinSize(WidestOf(start, {std::string(t(kAddService)), std::string(t(kStart))}));
      start->SetLabel(Wx(t(kAddService)));
      rows->Add(start);
      rows->Add(form_.Button(this, "stop_" + n, t(kStop), [this, i] { Run(i, &ServicesPage::OnStop); }));
      rows->Add(
          form_.Button(this, "remove_" + n, t(kRemove), [this, i] { Run(i, &ServicesPage::OnRemove); }));
      rows->Add(form_.Label(this, "port_label_" + n, t(kPort)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
      // The edit keeps a pointer to this element, so ports needs at least kServiceRows elements
      // and they must not move while the window exists.
      wxTextCtrl* port = form_.Number(this, "port_" + n, &model_.data.ports[i], 5);
      port->SetMinSize(wxSize(port->GetCharWidth() * 8, -1));
      rows->Add(port, 0, wxALIGN_CENTER_VERTICAL);
      rows->Add(
          form_.Button(this, "details_" + n, t(kDetails), [this, i] { Run(i, &ServicesPage::OnDetails); }));
    }
    content->Add(rows, 0, wxALL, 4);

    auto* auth = new wxBoxSizer(wxHORIZONTAL);
    auth->Add(form_.Label(this, "auth_mode_label", t(kSmtpAuthentication)), 0,
              wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    std::vector<std::string> modes(kAuthModes.begin(), kAuthModes.end());
    auth->Add(form_.Combo(this, "auth_mode", modes, &model_.data.auth_mode, kAuthModeLimit), 0,
              wxALIGN_CENTER_VERTICAL);
    content->Add(auth, 0, wxALL, 4);

    auto* level = new wxStaticBoxSizer(wxHORIZONTAL, this, Wx(t(kSecurityLevel)));
    // The radio buttons are created as children of the static box itself, the parent wxWidgets
    // expects for controls inside a wxStaticBoxSizer.
    for (wxRadioButton* b :
         form_.Radios(level->GetStaticBox(), "auth_only",
                      {std::string(t(kOnlyNonAuth)), std::string(t(kOnlyAuth)), std::string(t(kAuthFile))},
                      &model_.data.auth_only)) {
      level->Add(b, 0, wxALL, 4);
    }
    content->Add(level, 0, wxALL | wxEXPAND, 4);

    content->Add(form_.Check(this, "vrfy", t(kReplyVrfyExpn), &model_.data.vrfy), 0, wxALL, 4);
    auto* threads = new wxBoxSizer(wxHORIZONTAL);
    threads->Add(
        form_.Check(this, "multi_thread", t.Format(kMultiThreadOf, {"ORVLDS"}), &model_.data.multi_thread), 0,
        wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    threads->Add(form_.Label(this, "max_thread_label", t(kThread)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    wxTextCtrl* max_thread = form_.Number(this, "max_thread", &model_.data.max_thread, 3);
    max_thread->SetMinSize(wxSize(max_thread->GetCharWidth() * 6, -1));
    threads->Add(max_thread, 0, wxALIGN_CENTER_VERTICAL);
    content->Add(threads, 0, wxALL, 4);
    content->Add(form_.Check(this, "exclusive_apop", t(kExclusiveApop), &model_.data.exclusive_apop), 0,
                 wxALL, 4);
    content->Add(
        form_.Button(this, "edit_received", t(kEditReceived), [this] { model_.OnEditReceivedHeader(ui_); }),
        0, wxALL, 4);
    Finish(content);

    // Services on their way to running or stopped are asked again until
    // they arrive.
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      // Each tick asks for the states first and shows them afterwards; ShowRows stops the timer
      // once no row is pending.
      model_.RefreshRows();
      ShowRows();
    });
  }

  // Showing the rows here also starts the timer when a service is already pending as the page
  // comes up, before any button was pressed.
  void Activate() override {
    ModelPage::Activate();
    ShowRows();
  }

 private:
  gui::ControlStates States() override { return model_.States(); }
  std::optional<gui::FieldError> CheckValues() override {
    return model_.data.Validate(ui_.texts(), ui_.frame());
  }

  // Takes over the typed values before the command runs, so that it works with the port now in the
  // edit and not an older one. Afterwards only the states are shown again.
  void Run(std::size_t row, void (ServicesPage::*command)(gui::Ui&, std::size_t)) {
    form_.FromWindow(nullptr);
    (model_.*command)(ui_, row);
    ShowRows();
  }

  // The rows' states without touching the values being edited.
  void ShowRows() {
    form_.Apply(model_.States());
    Layout();
    // Starting a running wxTimer begins its interval anew, so without the IsRunning test commands
    // less than a second apart would keep putting off the next tick.
    if (model_.AnyPending() && !timer_.IsRunning()) timer_.Start(1000);
    if (!model_.AnyPending() && timer_.IsRunning()) timer_.Stop();
  }

  ServicesPage& model_;
  // A member, so it is destroyed with the window, which stops it; the handler's captured this is
  // not used after that.
  wxTimer timer_;
};

}  // namespace

// The key is "ServicePage", without the "s" that the class names have.
void RegisterServicesPage(gui::wx::WxUi& ui) {
  ui.RegisterPage("ServicePage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new ServicesPageWindow(parent, ui, dynamic_cast<ServicesPage&>(page));
  });
}

}  // namespace orvel::control
