// The "Domain" page: the host-wide identity settings (address family, host
// name, account source text, mail group, postmaster) and the list of local
// mail domains, with the per-domain detail dialog.
//
// The list is edited in the page and written at Apply, and so is a
// deletion: the deleted domain's addresses, folder and account limit go
// only when the list without it is written, so Cancel leaves the domain
// whole. The detail dialog's values are written at its OK.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "admin/domain_detail.h"
#include "common/accounts/domain_store.h"
#include "control/control_context.h"
#include "control/sheet_values.h"
#include "gui/dialog_model.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

// "IP Version:" items in list order.
inline constexpr const char* kAddressFamilies[] = {"IPv4 only", "IPv4/6", "IPv6 only"};

// The stored AddressFamily for the list's text: "IPv4 only" 0, "IPv6 only"
// 1, anything else 2.
std::uint32_t AddressFamilyValue(const std::string& text);

struct DomainPageData {
  std::string address_family;
  std::string host_name;
  std::string membership;
  std::string mail_group;
  std::string postmaster;
  bool local_failures_to_postmaster = false;
  std::vector<std::string> domains;  // sorted
  int selection = -1;
  std::string new_domain;
  std::vector<std::string> groups;  // the mail-group list's entries

  static DomainPageData Read(const SheetValues& values);
};

class DomainPage : public gui::PageModel {
 public:
  DomainPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values);

  [[nodiscard]] std::string_view WindowName() const override { return "DomainPage"; }
  [[nodiscard]] std::string Caption() const override;
  void OnSetActive() override;
  void OnApply() override;

  // Labels, availability of the group list, by account source.
  [[nodiscard]] gui::ControlStates States() const;
  void OnSelectDomain();
  // Both refuse (with a message, nothing changed) a name that is no host
  // name, a name listed already (whatever its case), and a list that would
  // pass what the services read.
  void OnAddDomain();
  void OnDeleteDomain();
  void OnDomainDetail();
  void OnPostmasterChange();
  void OnMembershipKillFocus();

  DomainPageData data;
  [[nodiscard]] const std::set<std::string>& pending_deletions() const { return deleted_; }

 private:
  void FillGroups();
  [[nodiscard]] bool OwnDatabase() const;
  [[nodiscard]] bool LdapMode() const;

  ControlContext context_;
  gui::Ui& ui_;
  std::set<std::string> deleted_;
  bool loaded_ = false;
};

}  // namespace orvel::control
