/*
 * Edits the settings for sending mail on a copy in data. The constructor fills the copy, leaving a
 * retry field corrects it, and OK checks those fields again before Write stores everything. The
 * dialog closes only when the checks and the writes have all succeeded.
 */
#include "control/delivery_details.h"

#include <climits>

#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "control/control_strings.h"

namespace orvel::control {

namespace setting = admin::setting;
using admin::Read;

DeliveryDetailsDialog::DeliveryDetailsDialog(const ControlContext& context) : context_(context) {
  const common::AdminSettings& s = context_.settings;
  data.timeout = Read(s, setting::kDeliveryTimeout);
  data.refusal_retries = Read(s, setting::kSendRefusalTime);
  data.abnormal_stop_hours = Read(s, setting::kSendMaxRetryTime);
  // The default is three times the value read just above, so that line must come first: 24 hours
  // there gives 72 here.
  data.no_response_hours = Read(s, setting::kSendOtherTime, data.abnormal_stop_hours * 3);
  // The stored flag is the reverse of the check box: 0 means with the interval. Write turns it
  // back.
  data.with_retry_interval = Read(s, setting::kRetryRule) == 0;
  data.esmtp = Read(s, setting::kEsmtp) != 0;
  // A stored text longer than its field is cut to the field's limit; a shorter one is taken whole.
  data.auth_mode = Read(s, setting::kDeliveryAuthMode).substr(0, kDeliveryAuthModeLimit);
  data.auth_id = Read(s, setting::kDeliveryAuthId).substr(0, kDeliveryAuthIdLimit);
  data.auth_password = Read(s, setting::kDeliveryAuthPass).substr(0, kDeliveryAuthPasswordLimit);
  data.mx_cache_seconds = Read(s, setting::kMxCashLiveTime);
}

gui::ControlStates DeliveryDetailsDialog::Enable() const {
  gui::ControlStates states;
  for (const char* name :
       {"auth_mode", "auth_mode_label", "auth_id", "auth_id_label", "auth_password", "auth_password_label"}) {
    // Fields and labels follow the ESMTP box together, matching Write, which stores them only
    // while it is on.
    gui::SetEnabled(states, name, data.esmtp);
  }
  return states;
}

// Ties each control name to its value by position, so the order of kRetryFields must match these
// three tests. Other names give a null pointer.
std::uint32_t* DeliveryDetailsDialog::RetryField(std::string_view control) {
  if (control == kRetryFields[0]) return &data.refusal_retries;
  if (control == kRetryFields[1]) return &data.abnormal_stop_hours;
  if (control == kRetryFields[2]) return &data.no_response_hours;
  return nullptr;
}

bool DeliveryDetailsDialog::OnLeaveRetryField(gui::Ui& ui, std::string_view control) {
  std::uint32_t* field = RetryField(control);
  // Accepts 1 to INT_MAX. Both 0 and 2147483648 bring the message and become 1; true tells the
  // caller that a value was replaced.
  if (field == nullptr || (*field != 0 && *field <= static_cast<std::uint32_t>(INT_MAX))) {
    return false;
  }
  ui.Message(context_.texts(kMsgInvalidZero), gui::MessageIcon::kNone, {});
  *field = 1;
  return true;
}

std::optional<gui::FieldError> DeliveryDetailsDialog::OnOK(gui::Ui& ui) {
  for (const char* control : kRetryFields) {
    // Stops at the first field corrected, so the user sees the 1 put there before pressing OK
    // again. The error text is empty because the message has already been shown.
    if (OnLeaveRetryField(ui, control)) return gui::FieldError{control, {}};
  }
  // A value not stored keeps the dialog open with the message.
  if (const std::string failed = Write(); !failed.empty()) {
    // The focus goes to "timeout" whichever setting failed; the text is built from the failure
    // that Write returned.
    return gui::FieldError{"timeout", admin::NotSavedText(failed, context_.texts)};
  }
  return std::nullopt;
}

std::string DeliveryDetailsDialog::Write() const {
  admin::SettingWrites writes(context_.settings);
  writes.Write(setting::kDeliveryTimeout, data.timeout);
  writes.Write(setting::kSendRefusalTime, data.refusal_retries);
  writes.Write(setting::kSendMaxRetryTime, data.abnormal_stop_hours);
  writes.Write(setting::kSendOtherTime, data.no_response_hours);
  writes.Write(setting::kRetryRule, data.with_retry_interval ? 0 : 1);
  writes.Write(setting::kEsmtp, data.esmtp ? 1 : 0);
  // With ESMTP off the stored mode, user and password stay untouched, ready for when it is
  // switched on again.
  if (data.esmtp) {
    writes.Write(setting::kDeliveryAuthMode, data.auth_mode);
    writes.Write(setting::kDeliveryAuthId, data.auth_id);
    writes.Write(setting::kDeliveryAuthPass, data.auth_password);
  }
  writes.Write(setting::kMxCashLiveTime, data.mx_cache_seconds);
  return writes.failed();
}

}  // namespace orvel::control
