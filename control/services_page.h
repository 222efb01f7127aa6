// The "Service" page: the four mail services' rows (install, start, stop,
// remove, details), the receiver's "Received:" template, and the settings
// that belong to no single service's details. Its values are those read at
// start (sheet_values.h); its Apply writes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "control/control_context.h"
#include "control/service_rows.h"
#include "control/sheet_values.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

struct ServicesPageData {
  std::string auth_mode = "NO";                                        // SMTPAUTHMode of the receiver
  std::uint32_t auth_only = 0;                                         // SMTPAUTHOnly: 0, 1 or 2
  bool vrfy = true;                                                    // Vrfy
  std::array<std::uint32_t, kServiceRows> ports = {25, 25, 110, 143};  // PortNo
  bool multi_thread = true;                                            // ThreadType of the delivery agent
  std::uint32_t max_thread = 1;  // MaxThread: 1 to 200 while multi_thread
  bool exclusive_apop = false;   // ExclusiveAPOP of the POP3 server

  static ServicesPageData Read(const SheetValues& values);
  [[nodiscard]] std::optional<gui::FieldError> Validate(const gui::Texts& texts,
                                                        const gui::Texts& frame) const;
  // "Thread" is available only with the multi-thread box on.
  [[nodiscard]] gui::ControlStates Enable() const;
  // Writes every value; MaxThread only while it is available. Returns
  // "<key>\\<name>" of the first value not stored; empty when all were.
  [[nodiscard]] std::string Write(const common::AdminSettings& settings) const;
};

inline constexpr std::size_t kAuthModeLimit = 64;
inline constexpr std::uint32_t kMaxThreads = 200;

// The items of the SMTP AUTH combos (free text is allowed as well).
inline constexpr std::array<const char*, 8> kAuthModes = {
    "NO",          "PLAIN",          "LOGIN",          "CRAM-MD5",
    "PLAIN LOGIN", "PLAIN CRAM-MD5", "LOGIN CRAM-MD5", "PLAIN LOGIN CRAM-MD5"};

class ServicesPage : public gui::PageModel {
 public:
  // A page given no `ui` (one whose values alone are looked at) does not
  // tell about values it could not store.
  ServicesPage(const ControlContext& context, const SheetValues& values, gui::Ui* ui = nullptr);

  [[nodiscard]] std::string_view WindowName() const override { return "ServicePage"; }
  [[nodiscard]] std::string Caption() const override;
  void OnSetActive() override;
  void OnApply() override;

  ServicesPageData data;
  [[nodiscard]] RowState row_state(std::size_t row) const { return rows_[row]; }

  // The rows' buttons, captions and labels, and the page's enabling rules.
  [[nodiscard]] gui::ControlStates States() const;
  // Asks the service manager for every row's state.
  void RefreshRows();
  [[nodiscard]] bool AnyPending() const;

  // The row commands.
  void OnStart(gui::Ui& ui, std::size_t row);
  void OnStop(gui::Ui& ui, std::size_t row);
  void OnRemove(gui::Ui& ui, std::size_t row);
  void OnDetails(gui::Ui& ui, std::size_t row);
  // "Edit "Received:"": creates header.dat in the receiver's folder when it
  // is missing, then opens it in the editor.
  void OnEditReceivedHeader(gui::Ui& ui);

 private:
  ControlContext context_;
  gui::Ui* ui_;
  std::array<RowState, kServiceRows> rows_{RowState::kMissing, RowState::kMissing, RowState::kMissing,
                                           RowState::kMissing};
};

// The account dialog, then the installation of one row's service (the
// page's "Add").
void InstallRowService(const ControlContext& context, gui::Ui& ui, const ServiceRow& row);

}  // namespace orvel::control
