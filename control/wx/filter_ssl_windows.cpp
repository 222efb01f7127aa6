// The Mail filter and SSL pages.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "control/control_strings.h"
#include "control/filter_page.h"
#include "control/ssl_page.h"
#include "control/wx/control_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

class FilterPageWindow : public gui::wx::ModelPage {
 public:
  FilterPageWindow(wxWindow* parent, gui::wx::WxUi& ui, FilterPage& page)
      : ModelPage(parent, ui, page), model_(page) {
    const gui::Texts& t = ui.texts();
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(form_.Check(this, "virus_check", t(kUseMailFilter), &model_.data.virus_check), 0, wxALL, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(
        form_.Button(this, "edit_mail_filter", t(kEditMailFilter), [this] { model_.OnEditMailFilter(); }), 0,
        wxRIGHT, 6);
    buttons->Add(form_.Button(this, "pass_ips", t(kPassIps), [this] { model_.OnPassIps(); }), 0, wxRIGHT, 6);
    buttons->Add(form_.Button(this, "edit_virus_filter", t(kEditVirusFilter), nullptr), 0, wxRIGHT, 6);
    buttons->Add(
        form_.Button(this, "filter_update", t(kVirusFilterUpdate), [this] { model_.OnFilterUpdate(); }));
    content->Add(buttons, 0, wxALL, 4);
    // The scanner's refusal mode: shown by no page, kept as read.
    auto* refusal = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(kAutoVirusRefusal)));
    // The labels are children of the box, so they appear and vanish with it.
    refusal->GetStaticBox()->SetName("refusal_group");
    refusal->Add(form_.Label(refusal->GetStaticBox(), "refusal_0", t(kRefusalDisable)));
    refusal->Add(form_.Label(refusal->GetStaticBox(), "refusal_1", t(kRefusalLogging)));
    refusal->Add(form_.Label(refusal->GetStaticBox(), "refusal_2", t(kRefusalNonLog)));
    content->Add(refusal, 0, wxALL, 4);
    // Hiding the box takes the group off the screen, and hiding it in the sizer takes it out of
    // the layout so that it leaves no gap. The controls still exist and can be found by name.
    refusal->GetStaticBox()->Hide();
    content->Hide(refusal);
    Finish(content);
  }

 private:
  // The model decides from its data which controls are enabled.
  gui::ControlStates States() override { return model_.States(); }

  FilterPage& model_;
};

// Builds three alike groups, one per service, each with a certificate row and a private key row.
// The group's index ties together the caption, the element of the data arrays, the control names
// and the argument of OnView.
class SslPageWindow : public gui::wx::ModelPage {
 public:
  SslPageWindow(wxWindow* parent, gui::wx::WxUi& ui, SslPage& page)
      : ModelPage(parent, ui, page), model_(page) {
    const gui::Texts& t = ui.texts();
    SslPageData& d = model_.data;
    auto* content = new wxBoxSizer(wxVERTICAL);
    // The order here is also the order of the certificate and private_key arrays: index 0 is SMTP,
    // 1 is POP3 and 2 is IMAP4. Moving an entry would show one service's files under another's
    // caption.
    const int groups[] = {kSmtpGroup, kPop3Group, kImap4Group};
    for (std::size_t i = 0; i < 3; ++i) {
      auto* box = new wxStaticBoxSizer(wxVERTICAL, this, Wx(t(groups[i])));
      wxWindow* in = box->GetStaticBox();
      auto* grid = new wxFlexGridSizer(3, 4, 6);
      grid->AddGrowableCol(1);
      const std::string n = std::to_string(i);
      // False comes first, so the certificate row stands above the key row.
      for (const bool key : {false, true}) {
        // The index keeps the names apart across the groups. For i = 1 and key = true the field is
        // "key_1", its label "key_1_label" and its button "view_key_1".
        const std::string name = (key ? "key_" : "certificate_") + n;
        grid->Add(form_.Label(in, name + "_label", t(key ? kPrivateKeyFile : kCertificateFile)), 0,
                  wxALIGN_CENTER_VERTICAL);
        wxTextCtrl* edit = form_.Text(in, name, key ? &d.private_key[i] : &d.certificate[i]);
        edit->SetMinSize(wxSize(edit->GetCharWidth() * 40, -1));
        grid->Add(edit, 1, wxEXPAND);
        // The index and the key flag are captured by value, because the loop variables are gone by
        // the time of the click. Paths typed so far are fetched before OnView, as showing the
        // values afterwards would otherwise overwrite them with the old ones.
        grid->Add(form_.Button(in, "view_" + name, t(kViewButton), [this, i, key] {
          form_.FromWindow(nullptr);
          model_.OnView(i, key);
          ShowValues();
          // OnView can change a path without any typing, so the change is reported here by hand,
          // provided a callback is set.
          if (on_modified_) on_modified_();
        }));
      }
      box->Add(grid, 1, wxALL | wxEXPAND, 4);
      content->Add(box, 0, wxALL | wxEXPAND, 4);
    }
    Finish(content);
  }

 private:
  SslPage& model_;
};

}  // namespace

void RegisterFilterSslPages(gui::wx::WxUi& ui) {
  // The registered name differs from the class name FilterPage; the lookup goes by this text
  // alone.
  ui.RegisterPage("MailFilterPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new FilterPageWindow(parent, ui, dynamic_cast<FilterPage&>(page));
  });
  ui.RegisterPage("SslPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    return new SslPageWindow(parent, ui, dynamic_cast<SslPage&>(page));
  });
}

}  // namespace orvel::control
