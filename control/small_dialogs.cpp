/*
 * Gives the service account dialog its starting values, ties its account field to the choice, and
 * turns the outcome into the account to record.
 */
#include "control/small_dialogs.h"

#include <unistd.h>

#include <climits>

namespace orvel::control {

ServiceAccountDialog ServiceAccountDialog::Preset() {
  ServiceAccountDialog dialog;
  // The extra byte leaves room for the terminator, where the name is then cut. If the call fails,
  // the account becomes just "\Administrator".
  std::string host(HOST_NAME_MAX + 1, '\0');
  if (::gethostname(host.data(), host.size()) == 0)
    host.resize(host.find('\0'));
  else
    host.clear();
  dialog.data.account = host + "\\Administrator";
  dialog.data.choice = 1;
  return dialog;
}

gui::ControlStates ServiceAccountDialog::Enable() const {
  gui::ControlStates states;
  gui::SetEnabled(states, "account", data.choice == 0);
  gui::SetEnabled(states, "account_label", data.choice == 0);
  return states;
}

std::string ServiceAccountDialog::LogonAccount() const {
  return data.choice == 0 ? data.account : std::string();
}

}  // namespace orvel::control
