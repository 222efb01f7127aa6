// The eight pages of the setup wizard, in the sheet's order, with where
// Next and Back lead (page ids), the buttons each page offers and the
// summary piece each fills when it is left with Next. The pages write
// nothing to the settings; the group pages create the mail group they
// offer, as the user would expect to find it in the list.
#pragma once

#include <string>

#include "gui/dialog_model.h"
#include "gui/ui.h"
#include "gui/wizard_sheet.h"
#include "wizard/wizard_state.h"

namespace orvel::wizard {

// Page ids (the ids pages name each other by).
inline constexpr int kKindPage = 103;
inline constexpr int kLocalGroupPage = 130;
inline constexpr int kDirectoryPage = 129;
inline constexpr int kDnsPage = 131;
inline constexpr int kDomainsPage = 132;
inline constexpr int kPostmasterPage = 133;
inline constexpr int kParallelPage = 139;
inline constexpr int kConfirmPage = 134;

inline constexpr std::string_view kSheetWindow = "SetupWizard";

// A page of the wizard: its window name, id and step.
class Page : public gui::WizardPage {
 public:
  Page(WizardContext& context, std::string_view window_name, int id, std::string_view step)
      : context_(context), window_name_(window_name), id_(id), step_(step) {}
  [[nodiscard]] std::string_view WindowName() const override { return window_name_; }
  [[nodiscard]] int PageId() const override { return id_; }
  [[nodiscard]] std::string Caption() const override;

  [[nodiscard]] WizardContext& context() const { return context_; }
  [[nodiscard]] WizardAnswers& answers() const { return context_.state.answers; }
  // The enabling rules for the page's controls as they are now.
  [[nodiscard]] virtual gui::ControlStates Enable() const { return {}; }

 protected:
  // A summary piece: the string filled with the fields, cut to what the
  // page's buffer holds.
  [[nodiscard]] std::string Piece(int string_id, std::initializer_list<std::string_view> fields) const;

  WizardContext& context_;

 private:
  std::string_view window_name_;
  int id_;
  std::string_view step_;
};

class KindPage : public Page {
 public:
  explicit KindPage(WizardContext& c) : Page(c, "KindPage", kKindPage, "1") {}
  void OnSetActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override { return gui::kStayOnPage; }
};

class LocalGroupPage : public Page {
 public:
  explicit LocalGroupPage(WizardContext& c) : Page(c, "LocalGroupPage", kLocalGroupPage, "1-1") {}
  // Creates the stored mail group (or "ZEBUsers"), lists the groups and
  // selects it.
  void OnFirstShow() override;
  void OnSetActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override { return kKindPage; }
  // The list is opened: filled afresh; the typed text stays.
  void OnDropDown();
};

class DirectoryPage : public Page {
 public:
  explicit DirectoryPage(WizardContext& c) : Page(c, "DirectoryPage", kDirectoryPage, "1-2") {}
  void OnSetActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override { return kKindPage; }
  // The list is opened: the mail group created, the list filled afresh.
  void OnDropDown();
  // The directory field lost the focus: the list filled afresh.
  void OnDirectoryLeft();
};

class DnsPage : public Page {
 public:
  explicit DnsPage(WizardContext& c) : Page(c, "DnsPage", kDnsPage, "2") {}
  void OnSetActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override;
};

class DomainsPage : public Page {
 public:
  explicit DomainsPage(WizardContext& c) : Page(c, "DomainsPage", kDomainsPage, "3") {}
  // System accounts have one mail domain: only the first name is open.
  [[nodiscard]] gui::ControlStates Enable() const override;
  int OnWizardNext() override;
};

class PostmasterPage : public Page {
 public:
  explicit PostmasterPage(WizardContext& c) : Page(c, "PostmasterPage", kPostmasterPage, "4") {}
  int OnWizardNext() override;
};

class ParallelPage : public Page {
 public:
  explicit ParallelPage(WizardContext& c) : Page(c, "ParallelPage", kParallelPage, "5") {}
  int OnWizardNext() override;
  // "View": a folder chosen in the folder browser, with "/" appended.
  void OnView(gui::Ui& ui);
};

class ConfirmPage : public Page {
 public:
  explicit ConfirmPage(WizardContext& c) : Page(c, "ConfirmPage", kConfirmPage, "6") {}
  // The summary is built every time the page is shown, so that it says
  // what Finish writes.
  void OnSetActive() override;
  int OnWizardBack() override;
};

// The sheet with its eight pages in order.
gui::WizardSheet BuildWizardSheet(WizardContext& context);

}  // namespace orvel::wizard
