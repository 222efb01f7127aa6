// The control panel's run from start to end: one copy at a time, the
// account source on the very first start, the mail services installed
// when the receiver is missing, the system management password, the keys
// and values the pages need, the sheet, and the account manager.
//
// Only this machine's installation is administered: a folder given on the
// command line is passed on to the account manager and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/control_context.h"
#include "control/sheet_values.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

inline constexpr std::string_view kInstanceName = "orvlcontrol";
inline constexpr std::string_view kManagerProgram = "manager";
inline constexpr std::string_view kSheetWindow = "ControlSheet";

// The state the command line gives: the folder argument with "/" appended.
ControlState StateFromArguments(const std::vector<std::string>& args, const std::string& program_folder);

// 1 when the receiver is installed (or the service manager cannot say);
// 0 when it is not.
int IsReceiverInstalled();

// The first start's installation of all four services.
void InstallServices(const ControlContext& context, gui::Ui& ui);

// The sheet's title: the account source and "Local".
std::string SheetTitle(const ControlContext& context);

// The ten pages in tab order, showing `values`; pages that ask or tell
// something on their own (Apply's messages, the version check) use `ui`.
gui::SheetModel BuildSheet(const ControlContext& context, gui::Ui& ui, const SheetValues& values);

// Asks for the system management password when one is stored. True when
// the sheet may open; `plain` gets the stored password.
bool CheckSystemPassword(const ControlContext& context, gui::Ui& ui, std::string& plain);

// Whether a change to `domain`'s data may go on: true without a stored
// operation password (or while operation passwords are off), else only for
// the right password. Refusals show their message.
bool CheckOperationPassword(const ControlContext& context, gui::Ui& ui, std::string_view domain);
// The same for the domain after the first "@" of an address or list name
// (a name without one needs no password).
bool CheckAddressOperationPassword(const ControlContext& context, gui::Ui& ui, std::string_view address);

// The account manager's argument vector (its program in the panel's folder,
// the folder argument when one was given).
std::vector<std::string> ManagerCommand(const ControlContext& context);

// The whole run after the single-instance check; returns the exit status.
int RunControlPanel(ControlContext& context, gui::Ui& ui);

}  // namespace orvel::control
