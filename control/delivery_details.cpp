#include "control/delivery_details.h"

#include <climits>

#include "control/control_strings.h"

namespace orvel::control {
namespace {

constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
constexpr const char* kParameters = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS\\Parameters";

}  // namespace

DeliveryDetailsDialog::DeliveryDetailsDialog(const ControlContext& context) : context_(context) {
  const common::AdminSettings& s = context_.settings;
  data.timeout = s.GetRegDword(kParameters, "Timeout", 120);
  data.refusal_retries = s.GetRegDword(kKey, "SendRefusalTime", 9);
  data.abnormal_stop_hours = s.GetRegDword(kKey, "SendMaxRetryTime", 8);
  data.no_response_hours = s.GetRegDword(kKey, "SendOtherTime", data.abnormal_stop_hours * 3);
  data.with_retry_interval = s.GetRegDword(kKey, "RetryRule", 1) == 0;
  data.esmtp = s.GetRegDword(kKey, "ESMTP", 0) != 0;
  data.auth_mode = s.GetRegString(kKey, "SMTPAUTHMode", "").substr(0, kDeliveryAuthModeLimit);
  data.auth_id = s.GetRegString(kKey, "SMTPAUTHId", "").substr(0, kDeliveryAuthIdLimit);
  data.auth_password = s.GetRegString(kKey, "SMTPAUTHPass", "").substr(0, kDeliveryAuthPasswordLimit);
  data.mx_cache_seconds = s.GetRegDword(kKey, "MXCashLiveTime", 864000);
}

gui::ControlStates DeliveryDetailsDialog::Enable() const {
  gui::ControlStates states;
  for (const char* name :
       {"auth_mode", "auth_mode_label", "auth_id", "auth_id_label", "auth_password", "auth_password_label"}) {
    gui::SetEnabled(states, name, data.esmtp);
  }
  return states;
}

std::uint32_t* DeliveryDetailsDialog::RetryField(std::string_view control) {
  if (control == kRetryFields[0]) return &data.refusal_retries;
  if (control == kRetryFields[1]) return &data.abnormal_stop_hours;
  if (control == kRetryFields[2]) return &data.no_response_hours;
  return nullptr;
}

bool DeliveryDetailsDialog::OnLeaveRetryField(gui::Ui& ui, std::string_view control) {
  std::uint32_t* field = RetryField(control);
  if (field == nullptr || (*field != 0 && *field <= static_cast<std::uint32_t>(INT_MAX))) {
    return false;
  }
  ui.Message(context_.texts(kMsgInvalidZero), gui::MessageIcon::kNone, {});
  *field = 1;
  return true;
}

std::optional<gui::FieldError> DeliveryDetailsDialog::OnOK(gui::Ui& ui) {
  for (const char* control : kRetryFields) {
    if (OnLeaveRetryField(ui, control)) return gui::FieldError{control, {}};
  }
  Write();
  return std::nullopt;
}

void DeliveryDetailsDialog::Write() const {
  const common::AdminSettings& s = context_.settings;
  s.SetRegDword(kParameters, "Timeout", data.timeout);
  s.SetRegDword(kKey, "SendRefusalTime", data.refusal_retries);
  s.SetRegDword(kKey, "SendMaxRetryTime", data.abnormal_stop_hours);
  s.SetRegDword(kKey, "SendOtherTime", data.no_response_hours);
  s.SetRegDword(kKey, "RetryRule", data.with_retry_interval ? 0 : 1);
  s.SetRegDword(kKey, "ESMTP", data.esmtp ? 1 : 0);
  if (data.esmtp) {
    s.SetRegString(kKey, "SMTPAUTHMode", data.auth_mode);
    s.SetRegString(kKey, "SMTPAUTHId", data.auth_id);
    s.SetRegString(kKey, "SMTPAUTHPass", data.auth_password);
  }
  s.SetRegDword(kKey, "MXCashLiveTime", data.mx_cache_seconds);
}

}  // namespace orvel::control
