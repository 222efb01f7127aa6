/*
 * Ties the window names of the control panel to factories that build the matching wxWidgets
 * windows, so that a model can be shown by its name. RegisterControlWindows runs the registrations
 * of the panel and then those shared with other administration programs; it has to run before a
 * window is opened. The context serves only to form the help file's path.
 */
#include "control/wx/control_windows.h"

#include "admin/wx/admin_windows.h"
#include "control/control_startup.h"
#include "gui/launch.h"
#include "gui/wx/sheet_dialog.h"

namespace orvel::control {

void RegisterSheet(gui::wx::WxUi& ui, const ControlContext& context) {
  const std::string help = context.state.program_folder + std::string(kInstanceName) + ".chm";
  ui.RegisterDialog(
      kSheetWindow,
      [help](wxWindow*, gui::DialogModel& model, gui::wx::WxUi& ui) -> std::unique_ptr<wxDialog> {
        // The path is captured by value because help is asked for long after RegisterSheet has
        // returned. An empty opener command means there is nothing to start, and the request is
        // dropped.
        return std::make_unique<gui::wx::SheetDialog>(ui, dynamic_cast<gui::SheetModel&>(model), [help, &ui] {
          const auto opener = gui::OpenerCommand(help);
          if (!opener.empty()) ui.Launch(opener);
        });
      });
}

void RegisterControlWindows(gui::wx::WxUi& ui, const ControlContext& context) {
  RegisterSheet(ui, context);
  RegisterServicesPage(ui);
  RegisterSetupPage(ui);
  RegisterDomainWindows(ui);
  RegisterRelayLoggingPages(ui);
  RegisterFilterSslPages(ui);
  RegisterAboutPage(ui);
  RegisterDetailDialogs(ui);
  RegisterSmallDialogs(ui);
  RegisterListWindows(ui);
  admin::RegisterAdminWindows(ui);
}

}  // namespace orvel::control
