// The "Mail filter" page: the receiver's content filter switch and its two
// rule files (mail.dat, passfilter.dat). The scanner's radio group and the
// virus-list buttons exist but stay hidden, so the refusal mode is written
// back as it was read.
#pragma once

#include <cstdint>
#include <string>

#include "control/control_context.h"
#include "control/sheet_values.h"
#include "gui/dialog_model.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

struct FilterPageData {
  bool virus_check = false;          // VirusCheck
  std::uint32_t doubtful_check = 0;  // VirusDoubtfulCheck as stored

  static FilterPageData Read(const SheetValues& values);
};

class FilterPage : public gui::PageModel {
 public:
  FilterPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values)
      : data(FilterPageData::Read(values)), context_(context), ui_(ui) {}

  [[nodiscard]] std::string_view WindowName() const override { return "MailFilterPage"; }
  [[nodiscard]] std::string Caption() const override;
  void OnApply() override;

  // The rule-file buttons follow the filter switch; the scanner's controls
  // are hidden.
  [[nodiscard]] gui::ControlStates States() const;
  void OnEditMailFilter();
  void OnPassIps();
  // The virus list's update (its button is hidden): both lists fetched,
  // each replacing its file only when every line of it is well-formed.
  void OnFilterUpdate();

  FilterPageData data;

 private:
  ControlContext context_;
  gui::Ui& ui_;
};

// Whether a downloaded filter list may replace its file: the first line
// carries `mark` (any case) and every line is a comment, empty, or a
// "Name:" line of the filter's syntax.
bool IsFilterListText(std::string_view text, std::string_view mark);

}  // namespace orvel::control
