// The service steps of the control panel: install, start, stop and remove
// one of the mail services through the service manager, each telling the
// administrator the outcome. Installing records no logon password; a
// service runs as the account of whoever starts it.
#pragma once

#include <string>
#include <string_view>

#include "control/control_context.h"
#include "control/service_rows.h"
#include "gui/ui.h"

namespace orvel::control {

// The messages an installation shows: the start-up's first installation
// and the page's "Add" have their own numbers for the same texts.
struct InstallMessages {
  int inserted;
  int not_inserted;
  int already_inserted;
};
inline constexpr InstallMessages kStartupInstallMessages = {50, 51, 52};
inline constexpr InstallMessages kPageInstallMessages = {39, 40, 41};

// The program path of a row: the panel's folder and the row's program.
std::string ServiceProgramPath(const ControlContext& context, const ServiceRow& row);

// Asks for the logon account (AccountOfServices dialog) and creates the
// service: own process, automatic start, normal error control, dependency
// "tcpip". Returns true when the service was created now.
bool InstallMailService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row,
                        const InstallMessages& messages, const std::string& account);

// Starts a stopped service and waits (bounded) until it runs.
void StartMailService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row);

// Stops a running service; `quiet` for the older services of a role, whose
// stop shows nothing.
void StopMailService(const ControlContext& context, gui::Ui& ui, std::string_view service, bool quiet);

// Stops a running service, waits until it has stopped and its process has
// ended, then deletes the service and its event source.
void RemoveMailService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row);

// Sets an older edition's service, when it exists, to demand start (its
// type as given) so it no longer starts with the machine.
void DemoteOlderService(std::string_view service, std::uint32_t service_type);

}  // namespace orvel::control
