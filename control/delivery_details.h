// The delivery agent's details: retry interval and limits, ESMTP and the
// SMTP authentication it offers to the next server, and the MX cache's
// refresh time. OK writes, Cancel writes nothing; the authentication
// fields are written only while "Send of ESMTP" makes them available.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/control_context.h"
#include "gui/dialog_model.h"
#include "gui/ui.h"

namespace orvel::control {

struct DeliveryDetailsData {
  std::uint32_t timeout = 120;              // Timeout (Parameters), seconds
  bool with_retry_interval = false;         // RetryRule, stored inverted
  std::uint32_t refusal_retries = 9;        // SendRefusalTime, at least 1
  std::uint32_t abnormal_stop_hours = 8;    // SendMaxRetryTime, at least 1
  std::uint32_t no_response_hours = 24;     // SendOtherTime, at least 1
  bool esmtp = false;                       // ESMTP
  std::string auth_mode;                    // SMTPAUTHMode, at most 21 characters
  std::string auth_id;                      // SMTPAUTHId, at most 128
  std::string auth_password;                // SMTPAUTHPass, at most 20
  std::uint32_t mx_cache_seconds = 864000;  // MXCashLiveTime
};

inline constexpr std::size_t kDeliveryAuthModeLimit = 21;
inline constexpr std::size_t kDeliveryAuthIdLimit = 128;
inline constexpr std::size_t kDeliveryAuthPasswordLimit = 20;

// The three retry fields that must hold at least 1, by control name.
inline constexpr const char* kRetryFields[] = {"refusal_retries", "abnormal_stop_hours", "no_response_hours"};

class DeliveryDetailsDialog : public gui::DialogModel {
 public:
  explicit DeliveryDetailsDialog(const ControlContext& context);  // reads the values
  [[nodiscard]] std::string_view WindowName() const override { return "DeliveryDetails"; }

  DeliveryDetailsData data;

  [[nodiscard]] gui::ControlStates Enable() const;
  // Leaving one of the retry fields: 0 (or a value beyond a positive 32-bit
  // signed number) is refused with a message and becomes 1. True when the
  // field was changed.
  bool OnLeaveRetryField(gui::Ui& ui, std::string_view control);
  // OK: the retry fields as above (the first refused one keeps the dialog
  // open; its message was shown), then the values written.
  std::optional<gui::FieldError> OnOK(gui::Ui& ui);

 private:
  // "<key>\\<name>" of the first value not stored; empty when all were.
  [[nodiscard]] std::string Write() const;
  std::uint32_t* RetryField(std::string_view control);
  ControlContext context_;
};

}  // namespace orvel::control
