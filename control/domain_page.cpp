/*
 * Holds the host-wide settings and the local domain list in one data structure that the controls
 * edit, and stores them at Apply. The settings arrive already read with the constructor, while the
 * domain list is fetched at the first activation; loaded_ records this so that Apply can tell an
 * emptied list from one never fetched. Deleting a domain only notes its name in deleted_, and
 * Apply drops the values of the noted names after the shortened list is stored. The account
 * source, read afresh from the settings when asked for, decides the labels, the group list and
 * whether the membership text is a folder.
 */
#include "control/domain_page.h"

#include "admin/account_source.h"

#include <algorithm>
#include <charconv>

#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "control/control_startup.h"
#include "control/control_strings.h"
#include "control/entry_list.h"
#include "platform/accounts/account_lookup.h"
#include "platform/accounts/account_rights.h"
#include "platform/files/folder_chain.h"
#include "platform/text/ascii_case.h"

namespace orvel::control {

// The result is not the position in kAddressFamilies: "IPv6 only" stands at index 2 there but is
// stored as 1, and "IPv4/6" at index 1 is stored as 2.
std::uint32_t AddressFamilyValue(const std::string& text) {
  if (text == "IPv4 only") return 0;
  if (text == "IPv6 only") return 1;
  return 2;
}

DomainPageData DomainPageData::Read(const SheetValues& values) {
  DomainPageData d;
  d.address_family = values.address_family;
  d.host_name = values.host_name;
  d.membership = values.membership;
  d.mail_group = values.mail_group;
  d.postmaster = values.postmaster;
  d.local_failures_to_postmaster = values.local_failures_to_postmaster != 0;
  return d;
}

// Page -----------------------------------------------------------------------

DomainPage::DomainPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values)
    : data(DomainPageData::Read(values)), context_(context), ui_(ui) {
  // Matches the groups against data.mail_group and reads the settings through context_, so both
  // must be initialised by now.
  FillGroups();
}

std::string DomainPage::Caption() const { return std::string(context_.texts(kPageDomain)); }

bool DomainPage::OwnDatabase() const {
  return admin::ReadAccountSource(context_.settings).backend == AccountBackend::kAccountDb;
}

bool DomainPage::LdapMode() const { return admin::Read(context_.settings, admin::setting::kLdap) != 0; }

// Under LDAP the list holds just the configured group, since this machine's groups do not apply.
// Otherwise it is rebuilt from the local groups, sorted so that the match below is predictable.
void DomainPage::FillGroups() {
  data.groups.clear();
  if (LdapMode()) {
    data.groups.push_back(data.mail_group);
  } else {
    // The membership text names no other machine: this machine's groups.
    platform::LocalGroupEnum(&data.groups);
    std::sort(data.groups.begin(), data.groups.end());
  }
  // The name held may be just the start of a group's name, and the first match in list order
  // replaces it: "mail" with "mailadmin" and "mailusers" becomes "mailadmin", while an exact
  // "mail" sorts ahead of both and stays. An empty name is a prefix of every group, so it is left
  // out.
  for (const std::string& group : data.groups) {
    if (!data.mail_group.empty() && group.starts_with(data.mail_group)) {
      data.mail_group = group;
      break;
    }
  }
}

gui::ControlStates DomainPage::States() const {
  const gui::Texts& t = context_.texts;
  gui::ControlStates states;
  // The own database is tested ahead of LDAP and so decides the labels if both settings hold; the
  // group controls are then disabled.
  const bool own = OwnDatabase();
  gui::SetLabel(states, "membership_label",
                own          ? t(kAccountFolderLabel)
                : LdapMode() ? t(kLdapServerLabel)
                             : t(kUsesMembership));
  gui::SetLabel(states, "mail_group_label", !own && LdapMode() ? t(kGroupLabel) : t(kLocalGroupOfMailUser));
  gui::SetEnabled(states, "mail_group", !own);
  gui::SetEnabled(states, "mail_group_label", !own);
  return states;
}

void DomainPage::OnSetActive() {
  // Fetched once: a second activation must not overwrite edits that are not applied yet, and a
  // list filled by other means is kept.
  if (loaded_ || !data.domains.empty()) return;
  loaded_ = true;
  data.domains = common::DomainStore(context_.settings).ListLocalDomains();
  std::sort(data.domains.begin(), data.domains.end());
}

void DomainPage::OnSelectDomain() {
  if (data.selection >= 0) data.new_domain = SelectedEntry(data.domains, data.selection);
}

void DomainPage::OnAddDomain() {
  SetModified();
  if (data.new_domain.empty()) return;
  const gui::Texts& t = context_.texts;
  const std::string name = data.new_domain;
  if (!common::IsHostNameSyntax(name)) {
    ui_.Message(t(kMsgBadDomainName), gui::MessageIcon::kExclamation, {});
    return;
  }
  for (const std::string& listed : data.domains) {
    if (platform::EqualNoCase(listed, name)) {
      ui_.Message(t(kMsgDomainListed), gui::MessageIcon::kExclamation, {});
      return;
    }
  }
  // Each name counts with one extra byte, the new one included: adding "b.org" to a list of
  // "a.com" gives 6 + 6 = 12. A total equal to the limit is still accepted.
  std::size_t bytes = name.size() + 1;
  for (const std::string& listed : data.domains) bytes += listed.size() + 1;
  if (bytes > common::kMaxDomainListBytes) {
    ui_.Message(t(kMsgDomainListFull), gui::MessageIcon::kExclamation, {});
    return;
  }
  // A postmaster without a domain part is completed with the domain just added; one that has an
  // "@" is left as typed.
  if (data.postmaster.find('@') == std::string::npos) data.postmaster += "@" + name;
  data.domains.push_back(name);
  std::sort(data.domains.begin(), data.domains.end());
  data.new_domain.clear();
  data.selection = -1;
}

void DomainPage::OnDeleteDomain() {
  if (data.selection < 0 || static_cast<std::size_t>(data.selection) >= data.domains.size()) {
    SetModified();
    return;
  }
  const std::string name = data.domains[data.selection];
  if (!CheckOperationPassword(context_, ui_, name)) return;
  // Kept in lower case, so deleting a name again in another spelling adds no second entry. Adding
  // the domain back does not remove it from here; Apply compares with the final list instead.
  deleted_.insert(platform::LowerCopy(name));
  data.domains.erase(data.domains.begin() + data.selection);
  data.selection = -1;
  data.new_domain.clear();
  SetModified();
}

void DomainPage::OnDomainDetail() {
  if (data.selection < 0 || static_cast<std::size_t>(data.selection) >= data.domains.size()) return;
  const std::string name = data.domains[data.selection];
  if (!CheckOperationPassword(context_, ui_, name)) return;
  admin::DomainDetailDialog dialog(
      name, admin::ReadAccountSource(context_.settings).backend == AccountBackend::kLdap);
  dialog.Read(context_.settings);
  if (!ui_.RunDialog(dialog)) return;
  // The values are stored at once, independent of the sheet's Apply. A cancelled dialog or a
  // failed write does not mark the page as modified.
  if (!dialog.Write(context_.settings)) {
    ui_.Message(context_.texts(kMsgUpdateFailure), gui::MessageIcon::kExclamation, {});
    return;
  }
  SetModified();
}

void DomainPage::OnPostmasterChange() {
  // Completed with the first domain in the list, which is the first in sorted order once the list
  // is loaded. With no domains the text stays without one.
  if (data.postmaster.find('@') == std::string::npos && !data.domains.empty()) {
    data.postmaster += "@" + data.domains.front();
  }
  SetModified();
}

void DomainPage::OnMembershipKillFocus() {
  // Warns but changes nothing, so the text stays as typed. The groups are refilled afterwards in
  // either case, which can also complete the mail group's name.
  if (OwnDatabase() && !data.membership.empty() && data.membership.back() != '/') {
    ui_.Message(context_.texts(kMsgFolderNeedsSlash), gui::MessageIcon::kExclamation, {});
  }
  FillGroups();
}

void DomainPage::OnApply() {
  namespace setting = admin::setting;
  const common::AdminSettings& s = context_.settings;
  admin::SettingWrites writes(s);
  writes.Write(setting::kAddressFamily, AddressFamilyValue(data.address_family));
  writes.Write(setting::kMembership, data.membership);
  writes.Write(setting::kHostName, data.host_name);
  writes.Write(setting::kLocalFailuresToPostmaster, data.local_failures_to_postmaster ? 1 : 0);
  writes.Write(setting::kPostMaster, data.postmaster);
  writes.Write(setting::kMailGroup, data.mail_group);
  admin::ReportSettingWrites(writes, context_.texts, ui_);
  platform::SetBatchLogonRight(data.mail_group, data.membership, true);

  const common::DomainStore store(s);
  // A page never activated has an empty list that says nothing about the stored domains; writing
  // it would remove them all. Once loaded, an empty list is a real edit and is written.
  if (loaded_ || !data.domains.empty()) {
    if (store.ReplaceLocalDomains(data.domains) == common::StoreStatus::kOk) {
      // The values of a domain deleted and not listed again go with it.
      for (const std::string& name : deleted_) {
        const bool relisted =
            std::any_of(data.domains.begin(), data.domains.end(),
                        [&](const std::string& d) { return platform::EqualNoCase(d, name); });
        if (!relisted) store.DeleteDomainSettings(name);
      }
      // Reached only when the list was stored. After a failure the names stay noted, and the next
      // Apply tries them again.
      deleted_.clear();
    }
  }
  // Only with the own database is the membership text a folder to create; otherwise it is other
  // account source text.
  if (OwnDatabase() && !data.membership.empty() &&
      !platform::MakeFolderChain(data.membership, platform::ChainStop::kLast)) {
    const gui::Texts& t = context_.texts;
    ui_.Message(t.Format(kMsgFolderFailed, {data.membership}), gui::MessageIcon::kError,
                t(kMailControlCaption));
  }
}

}  // namespace orvel::control
