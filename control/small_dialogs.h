// Two small dialogs of the control panel: the logon account of services
// being installed, and the warning before the receiver's first start that
// sets the first message number.
#pragma once

#include <cstdint>
#include <string>

#include "gui/dialog_model.h"

namespace orvel::control {

// "Account of Services": an account, or the local system account. No
// password is asked: the service manager runs a service as the account of
// whoever starts it, and stores no secret.
class ServiceAccountDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "ServiceAccount"; }

  struct Data {
    std::uint32_t choice = 1;  // 0 "Account", 1 "LocalSystem"
    std::string account;
  } data;

  // Preset as the installations show it: this machine's name followed by
  // "\Administrator", "LocalSystem" chosen.
  static ServiceAccountDialog Preset();
  // The account field is available only while "Account" is chosen.
  [[nodiscard]] gui::ControlStates Enable() const;
  // The logon account to record: empty for the local system account.
  [[nodiscard]] std::string LogonAccount() const;
};

// "Warning:Message ID": the number the receiver's message numbering starts
// from (LastMsgId), shown when it is 0.
class MessageIdDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "MessageId"; }
  struct Data {
    std::uint32_t message_id = 0;
  } data;
};

}  // namespace orvel::control
