// The About page: versions, the web site, Export and Import.
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "control/about_page.h"
#include "control/control_strings.h"
#include "control/wx/control_windows.h"
#include "gui/wx/model_dialog.h"
#include "gui/wx/wx_text.h"

namespace orvel::control {
namespace {

using gui::wx::Wx;

// The title and the component list are texts the model composes, so the window keeps pointers to
// these two labels and rewrites them later; the other controls are set up once in the constructor.
class AboutPageWindow : public gui::wx::ModelPage {
 public:
  AboutPageWindow(wxWindow* parent, gui::wx::WxUi& ui, AboutPage& page)
      : ModelPage(parent, ui, page), model_(page) {
    const gui::Texts& t = ui.texts();
    auto* content = new wxBoxSizer(wxVERTICAL);
    title_ = form_.Label(this, "title", model_.data.title);
    content->Add(title_, 0, wxALL, 4);
    content->Add(form_.Check(this, "compare_version", t(kCheckLatestVersion), &model_.data.compare_version),
                 0, wxALL, 4);
    components_ = form_.Label(this, "components", model_.data.components);
    // A teletype font gives the characters one width, so columns lined up with spaces in the text
    // stay lined up on screen.
    components_->SetFont(wxFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE)));
    content->Add(components_, 0, wxALL, 4);
    auto* maintenance = new wxStaticBoxSizer(wxHORIZONTAL, this, Wx(t(kMaintenance)));
    // Controls placed in a static box sizer take the box as their parent, not the page.
    wxWindow* in = maintenance->GetStaticBox();
    maintenance->Add(form_.Button(in, "export", t(kExportButton), [this] { model_.OnExport(); }), 0, wxALL,
                     4);
    maintenance->Add(form_.Button(in, "import", t(kImportButton), [this] { model_.OnImport(); }), 0, wxALL,
                     4);
    content->Add(maintenance, 0, wxALL, 4);
    content->Add(form_.Button(this, "web_site", model_.WebSiteAddress(), [this] { model_.OnWebSite(); }), 0,
                 wxALL, 4);
    Finish(content);
  }

  // The labels hold copies of the text from construction time, so they are set again from the
  // model on activation. Layout comes last because a longer or shorter text changes the space the
  // labels need.
  void Activate() override {
    ModelPage::Activate();
    title_->SetLabel(gui::wx::Wx(model_.data.title));
    components_->SetLabel(gui::wx::Wx(model_.data.components));
    Layout();
  }

 private:
  AboutPage& model_;
  wxStaticText* title_ = nullptr;
  wxStaticText* components_ = nullptr;
};

}  // namespace

void RegisterAboutPage(gui::wx::WxUi& ui) {
  ui.RegisterPage("AboutPage", [](wxWindow* parent, gui::PageModel& page, gui::wx::WxUi& ui) {
    // The cast to a reference throws std::bad_cast if the model opened under this name is not an
    // AboutPage.
    return new AboutPageWindow(parent, ui, dynamic_cast<AboutPage&>(page));
  });
}

}  // namespace orvel::control
