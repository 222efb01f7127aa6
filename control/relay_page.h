// The "Relay" page: the receiver's size and recipient limits, and the rule
// files of relaying and blocklist look-ups (effect.dat, ordb.dat,
// passdb.dat).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "admin/settings_not_saved.h"
#include "control/control_context.h"
#include "control/sheet_values.h"
#include "gui/dialog_model.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

// The mailbox limit's field: at most 29 characters.
inline constexpr std::size_t kMailboxLimitChars = 29;

// The 64-bit value of a mailbox-limit field (decimal digits, blanks around
// them allowed); nullopt for anything else.
std::optional<std::uint64_t> ParseMailboxLimit(std::string_view text);

struct RelayPageData {
  std::uint32_t max_size = 0;       // MailInMaxSize
  std::string mailbox_limit = "0";  // MailInBoxSize + MailInBoxSizeHigh, as typed
  std::uint32_t rcpt_maximum = 0;   // RCPTMaximum

  static RelayPageData Read(const SheetValues& values);
  // A mailbox limit that is no number is refused, never stored as 0.
  [[nodiscard]] std::optional<gui::FieldError> Validate(const gui::Texts& texts) const;
  // "<key>\\<name>" of the first value not stored; empty when all were.
  [[nodiscard]] std::string Write(const common::AdminSettings& settings) const;
};

class RelayPage : public gui::PageModel {
 public:
  RelayPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values)
      : data(RelayPageData::Read(values)), context_(context), ui_(ui) {}

  [[nodiscard]] std::string_view WindowName() const override { return "RelayPage"; }
  [[nodiscard]] std::string Caption() const override;
  void OnApply() override { admin::ReportSettingWrites(data.Write(context_.settings), context_.texts, ui_); }

  void OnSettingTable();
  void OnOrdb();
  void OnTrustedIps();

  RelayPageData data;

 private:
  ControlContext context_;
  gui::Ui& ui_;
};

}  // namespace orvel::control
