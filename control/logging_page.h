// The "Logging" page: the daily logs of the four mail services, the
// receiver's connection log, the delivery agent's sender and failure logs,
// the event on a failed log write, and the addresses that get a copy of
// every received mail (`MailInCopy`).
#pragma once

#include <string>
#include <vector>

#include "control/control_context.h"
#include "control/sheet_values.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

struct LoggingPageData {
  bool vlog = false;
  bool mail_in_log = false;
  bool mail_out_log = false;
  bool pop3_log = false;
  bool imap4_log = false;
  bool accept_log = false;
  bool sender2_log = false;
  bool mail_fail_log = false;
  std::vector<std::string> copies;  // in entry order
  int selection = -1;
  std::string copy_address;

  static LoggingPageData Read(const SheetValues& values);
};

class LoggingPage : public gui::PageModel {
 public:
  // A page given no `ui` (one whose values alone are looked at) does not
  // tell about values it could not store.
  LoggingPage(const ControlContext& context, const SheetValues& values, gui::Ui* ui = nullptr)
      : data(LoggingPageData::Read(values)), context_(context), ui_(ui) {}

  [[nodiscard]] std::string_view WindowName() const override { return "LoggingPage"; }
  [[nodiscard]] std::string Caption() const override;
  // The copy list is read when the page is first shown.
  void OnSetActive() override;
  void OnApply() override;

  void OnSelectCopy();
  void OnAddCopy();
  void OnDeleteCopy();

  LoggingPageData data;

 private:
  ControlContext context_;
  gui::Ui* ui_;
};

}  // namespace orvel::control
