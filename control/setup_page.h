// The "Setup" page: the system management password, the delivery agent's
// gateway, the spool and mailbox folders with the mailbox storage form,
// the machine's DNS servers, and the account manager's start. Apply makes
// the spool folder and the fixed part of the mailbox folder first; when
// either cannot be made, none of the page's settings is written (the DNS
// list still is).
#pragma once

#include <string>
#include <vector>

#include "control/control_context.h"
#include "control/sheet_values.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

inline constexpr std::string_view kSecurKey = admin::kZebSecurKey;
// Where the switch of the operation passwords lives (never mirrored).
inline constexpr std::string_view kOperationSecurKey = admin::kOrvelSecurKey;
inline constexpr std::string_view kTcpipKey = admin::kTcpipKey;

struct SetupPageData {
  std::string system_password;
  std::string send_gateway;
  bool mail_forward = false;
  std::string spool;
  std::string mailbox;
  std::string inbox_data = "Plain";  // "Plain" or "Encode"
  std::vector<std::string> dns;
  int dns_selection = -1;
  std::string dns_entry;
  bool account_manager = true;

  static SetupPageData Read(const SheetValues& values);
};

class SetupPage : public gui::PageModel {
 public:
  SetupPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values);

  [[nodiscard]] std::string_view WindowName() const override { return "SetupPage"; }
  [[nodiscard]] std::string Caption() const override;
  // The DNS list is read when the page is first shown.
  void OnSetActive() override;
  void OnApply() override;

  void OnAddNameServer();
  void OnDeleteNameServer();
  // "Gateway Table": gateway.dat made when missing, then opened.
  void OnGatewayTable();

  SetupPageData data;

 private:
  // False (after the message) when a folder chain could not be made.
  [[nodiscard]] bool MakeFolders();
  void SaveNameServers(admin::SettingWrites& writes) const;

  ControlContext context_;
  gui::Ui& ui_;
};

}  // namespace orvel::control
