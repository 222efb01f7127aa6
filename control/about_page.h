// The "About" page: the installed versions of the six components, compared
// with the project's list of latest versions when "Check for latest
// Version." is on; the project's web site; and Export / Import of all
// settings through orvlbackup.
#pragma once

#include <array>
#include <string>

#include "control/control_context.h"
#include "control/sheet_values.h"
#include "control/version_list.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

inline constexpr std::string_view kProgramKey = admin::kProgramKey;
inline constexpr std::size_t kMaxVersionList = 4096;

struct AboutPageData {
  bool compare_version = false;
  std::string title;       // product, readme version, the project's line
  std::string components;  // the component list text
};

class AboutPage : public gui::PageModel {
 public:
  AboutPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values);

  [[nodiscard]] std::string_view WindowName() const override { return "AboutPage"; }
  [[nodiscard]] std::string Caption() const override;
  // The versions read (and, with the check on, compared) every time.
  void OnSetActive() override;
  void OnApply() override;

  // The web site's address ("http://<server>/"), the caption of its button.
  [[nodiscard]] std::string WebSiteAddress() const;
  void OnWebSite();
  void OnExport();
  void OnImport();

  AboutPageData data;
  [[nodiscard]] const std::array<ComponentRow, kComponents>& rows() const { return rows_; }

 private:
  // Runs orvlbackup in the receiver's folder and waits for it; the message
  // tells its outcome by the exit status.
  void RunBackupTool(const std::vector<std::string>& options, int success, int not_found, int failed);

  ControlContext context_;
  gui::Ui& ui_;
  std::array<ComponentRow, kComponents> rows_;
};

}  // namespace orvel::control
