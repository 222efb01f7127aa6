/*
 * Carries the service settings from the values read at start to the store, and drives the four
 * service rows through the service manager. States() builds the controls from the page data and
 * the row states cached in rows_, so it shows what the last RefreshRows() saw; showing the page
 * and the start, stop and remove commands renew that cache. Row numbers index fixed tables
 * unchecked, so callers must pass 0 to 3. Edited settings are stored only in OnApply, while
 * OnStart stores the first message number at once.
 */
#include "control/services_page.h"

#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "control/control_strings.h"
#include "control/delivery_details.h"
#include "control/listen_details.h"
#include "control/mail_services.h"
#include "control/received_header.h"
#include "control/small_dialogs.h"
#include "gui/frame_strings.h"

namespace orvel::control {
namespace {

// Joins a control's base name and the zero-based row: RowName("start", 2) gives "start_2", the
// start button of the third row.
std::string RowName(std::string_view what, std::size_t row) {
  return std::string(what) + "_" + std::to_string(row);
}

}  // namespace

ServicesPageData ServicesPageData::Read(const SheetValues& values) {
  ServicesPageData d;
  d.auth_mode = values.smtp_auth_mode;
  d.auth_only = values.smtp_auth_only;
  d.vrfy = values.vrfy != 0;
  d.ports = values.port_no;
  d.multi_thread = values.thread_type != 0;
  d.max_thread = values.max_thread;
  d.exclusive_apop = values.exclusive_apop != 0;
  return d;
}

// The thread count is checked only while the multi-thread box is on: 0 or 201 is then refused, 1
// and 200 pass. With the box off any count passes, because Write leaves it out.
std::optional<gui::FieldError> ServicesPageData::Validate(const gui::Texts&, const gui::Texts& frame) const {
  if (multi_thread && (max_thread < 1 || max_thread > kMaxThreads)) {
    return gui::FieldError{"max_thread",
                           frame.Format(gui::kFrameEnterRange, {"1", std::to_string(kMaxThreads)})};
  }
  return std::nullopt;
}

gui::ControlStates ServicesPageData::Enable() const {
  gui::ControlStates states;
  gui::SetEnabled(states, "max_thread", multi_thread);
  gui::SetEnabled(states, "max_thread_label", multi_thread);
  return states;
}

std::string ServicesPageData::Write(const common::AdminSettings& s) const {
  namespace setting = admin::setting;
  admin::SettingWrites writes(s);
  writes.Write(setting::kReceiverAuthOnly, auth_only);
  writes.Write(setting::kReceiverAuthMode, auth_mode.substr(0, kAuthModeLimit));
  // Ports and setting rows share the order of kServiceRowTable, so one index serves both.
  for (std::size_t i = 0; i < kServiceRows; ++i) writes.Write(setting::kPortNo[i], ports[i]);
  // With the box off the stored count stays as it was, so a disabled field cannot overwrite it.
  if (multi_thread) writes.Write(setting::kMaxThread, max_thread);
  writes.Write(setting::kThreadType, multi_thread ? 1 : 0);
  writes.Write(setting::kExclusiveApop, exclusive_apop ? 1 : 0);
  writes.Write(setting::kVrfy, vrfy ? 1 : 0);
  return writes.failed();
}

// Row states are not queried here. Until the first RefreshRows() every row counts as missing, and
// States() would offer "Add" for all four.
ServicesPage::ServicesPage(const ControlContext& context, const SheetValues& values, gui::Ui* ui)
    : data(ServicesPageData::Read(values)), context_(context), ui_(ui) {}

std::string ServicesPage::Caption() const { return std::string(context_.texts(kPageService)); }

void ServicesPage::OnSetActive() { RefreshRows(); }

// The values are stored with or without a `ui`; only the report of a failure depends on it.
void ServicesPage::OnApply() {
  const std::string failed = data.Write(context_.settings);
  if (ui_ != nullptr) admin::ReportSettingWrites(failed, context_.texts, *ui_);
}

void ServicesPage::RefreshRows() {
  for (std::size_t i = 0; i < kServiceRows; ++i) rows_[i] = QueryRowState(kServiceRowTable[i].name);
}

// Looks at the cached states only. A caller waiting for a pending row to settle must call
// RefreshRows() between calls, or the answer does not change.
bool ServicesPage::AnyPending() const {
  for (const RowState state : rows_) {
    if (state == RowState::kStartPending || state == RowState::kStopPending) return true;
  }
  return false;
}

gui::ControlStates ServicesPage::States() const {
  const gui::Texts& t = context_.texts;
  gui::ControlStates states = data.Enable();
  for (std::size_t i = 0; i < kServiceRows; ++i) {
    const std::string_view name = kServiceRowTable[i].name;
    const RowState state = rows_[i];
    // A settled row is labelled with its plain service name; the two pending states replace that
    // with a text formatted around the name.
    std::string label(name);
    if (state == RowState::kStartPending) label = t.Format(kStartPending, {name});
    if (state == RowState::kStopPending) label = t.Format(kStopPending, {name});
    gui::SetLabel(states, RowName("row", i), label);
    const bool installed = state != RowState::kMissing;
    gui::SetLabel(states, RowName("start", i), t(installed ? kStart : kAddService));
    // One button serves as both "Add" and "Start", so it is enabled for a missing row and for a
    // stopped one. A running row offers only stop, a stopped one start and remove, and a pending
    // one none of the three, which keeps a second command from being given midway.
    gui::SetEnabled(states, RowName("start", i), state == RowState::kMissing || state == RowState::kStopped);
    gui::SetEnabled(states, RowName("stop", i), state == RowState::kRunning);
    gui::SetEnabled(states, RowName("remove", i), state == RowState::kStopped);
    gui::SetEnabled(states, RowName("port", i), installed);
    gui::SetEnabled(states, RowName("details", i), installed);
  }
  gui::SetLabel(states, "multi_thread", t.Format(kMultiThreadOf, {"ORVLDS"}));
  return states;
}

// The dialog runs before the installation because LogonAccount() reads what it leaves behind; an
// empty result stands for the local system account.
void InstallRowService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row) {
  ServiceAccountDialog account = ServiceAccountDialog::Preset();
  ui.RunDialog(account);
  InstallMailService(context, ui, row, kPageInstallMessages, account.LogonAccount());
}

void ServicesPage::OnStart(gui::Ui& ui, std::size_t row_index) {
  const ServiceRow& row = kServiceRowTable[row_index];
  // Older services of the row are stopped before anything else, whichever branch follows, even
  // when the message number dialog is then declined.
  for (std::string_view older : row.older) StopMailService(context_, ui, older, true);
  if (QueryRowState(row.name) == RowState::kMissing) {
    // The program paths carry no short form here: the path written at
    // installation stays as it is.
    InstallRowService(context_, ui, row);
  } else if (row_index == 0 && admin::Read(context_.settings, admin::setting::kLastMsgId) == 0) {
    // Only the receiver (row 0) gets here, and only while LastMsgId is 0. Declining leaves the
    // service stopped and the value 0, so the next start asks again. On acceptance the number is
    // written before the start, so that it is in place when the service comes up.
    MessageIdDialog warning;
    if (ui.RunDialog(warning)) {
      admin::SettingWrites writes(context_.settings);
      writes.Write(admin::setting::kLastMsgId, warning.data.message_id);
      admin::ReportSettingWrites(writes, context_.texts, ui);
      StartMailService(context_, ui, row);
    }
  } else {
    StartMailService(context_, ui, row);
  }
  RefreshRows();
}

void ServicesPage::OnStop(gui::Ui& ui, std::size_t row) {
  StopMailService(context_, ui, kServiceRowTable[row].name, false);
  RefreshRows();
}

void ServicesPage::OnRemove(gui::Ui& ui, std::size_t row) {
  RemoveMailService(context_, ui, kServiceRowTable[row]);
  RefreshRows();
}

// The delivery agent (row 1) has a dialog of its own; the other rows share one, told apart by the
// service: 0 is SMTP, 2 is POP3 and 3 is IMAP4.
void ServicesPage::OnDetails(gui::Ui& ui, std::size_t row) {
  if (row == 1) {
    DeliveryDetailsDialog dialog(context_);
    ui.RunDialog(dialog);
    return;
  }
  const ListenService service = row == 0   ? ListenService::kSmtp
                                : row == 2 ? ListenService::kPop3
                                           : ListenService::kImap4;
  ListenDetailsDialog dialog(context_, service);
  ui.RunDialog(dialog);
}

void ServicesPage::OnEditReceivedHeader(gui::Ui& ui) { EditReceivedHeader(context_, ui); }

}  // namespace orvel::control
