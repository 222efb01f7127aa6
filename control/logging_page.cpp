/*
 * Moves the logging switches and the copy addresses between the settings and the page. The
 * switches come from the sheet's values at construction, the addresses from the settings when the
 * page is shown while holding none. Adding and deleting change only the page's own list and mark
 * the page modified. OnApply then stores the switches and the whole list, and reports what could
 * not be stored if it has a `ui`.
 */
#include "control/logging_page.h"

#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "control/control_strings.h"
#include "control/entry_list.h"
#include "control/service_rows.h"
#include "platform/registry/registry.h"

namespace orvel::control {
namespace {

// Bytes of the stored list that are used; the cut counts bytes, not entries.
constexpr std::size_t kCopyListBytes = 4096;

}  // namespace

// Index 0 to 3 of service_log stands for mail in, mail out, POP3 and IMAP4; OnApply must keep the
// same order.
LoggingPageData LoggingPageData::Read(const SheetValues& values) {
  LoggingPageData d;
  d.vlog = values.vlog != 0;
  d.mail_in_log = values.service_log[0] != 0;
  d.mail_out_log = values.service_log[1] != 0;
  d.pop3_log = values.service_log[2] != 0;
  d.imap4_log = values.service_log[3] != 0;
  d.accept_log = values.accept_log != 0;
  d.sender2_log = values.sender2_log != 0;
  d.mail_fail_log = values.mail_fail_log != 0;
  return d;
}

std::string LoggingPage::Caption() const { return std::string(context_.texts(kPageLogging)); }

void LoggingPage::OnSetActive() {
  if (!data.copies.empty()) return;
  std::string stored = admin::Read(context_.settings, admin::setting::kMailInCopy);
  if (stored.size() > kCopyListBytes) stored.resize(kCopyListBytes);
  data.copies = platform::MultiStringToVector(stored.data(), static_cast<platform::DWORD>(stored.size()));
}

void LoggingPage::OnSelectCopy() {
  if (data.selection >= 0) data.copy_address = SelectedEntry(data.copies, data.selection);
}

void LoggingPage::OnAddCopy() {
  AddEntry(data.copies, data.copy_address);
  SetModified();
}

void LoggingPage::OnDeleteCopy() {
  DeleteSelectedEntry(data.copies, data.selection);
  SetModified();
}

void LoggingPage::OnApply() {
  namespace setting = admin::setting;
  admin::SettingWrites writes(context_.settings);
  const auto flag = [](bool on) -> std::uint32_t { return on ? 1 : 0; };
  writes.Write(setting::kVLog, flag(data.vlog));
  writes.Write(setting::kServiceLog[0], flag(data.mail_in_log));
  writes.Write(setting::kServiceLog[1], flag(data.mail_out_log));
  writes.Write(setting::kServiceLog[2], flag(data.pop3_log));
  writes.Write(setting::kReceiverAcceptlog, flag(data.accept_log));
  writes.Write(setting::kDeliverySender2Log, flag(data.sender2_log));
  writes.Write(setting::kDeliveryFailLog, flag(data.mail_fail_log));
  writes.Write(setting::kServiceLog[3], flag(data.imap4_log));
  std::string list;
  // Each address is followed by a zero byte, the form OnSetActive splits again: "a@x" and "b@x"
  // become 8 bytes.
  for (const std::string& address : data.copies) {
    list += address;
    list += '\0';
  }
  writes.Write(setting::kMailInCopy, list);
  if (ui_ != nullptr) admin::ReportSettingWrites(writes, context_.texts, *ui_);
}

}  // namespace orvel::control
