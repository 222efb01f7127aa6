/*
 * Prepares and checks the data of the account dialog. OnInit picks the label and the field limits
 * by account backend, OnOK names the first field at fault, and BoxLimit turns the checked text
 * into a number.
 */
#include "manager/account_dialogs.h"

#include "admin/account_field_limits.h"
#include "admin/account_source.h"
#include "common/accounts/account_name_rule.h"
#include "common/mailbox/mailbox_markers.h"
#include "common/mailbox/mailbox_size.h"
#include "manager/account_list_view.h"
#include "manager/manager_strings.h"

namespace orvel::manager {

void AccountDialog::OnInit(const ManagerContext& context) {
  const AccountBackend backend = admin::ReadAccountSource(context.settings).backend;
  auth_label = backend == AccountBackend::kLdap ? kUsesApop : kUsesAuthFiles;
  const admin::FieldLimits l = admin::ReadFieldLimits(context.settings, backend);
  limits.account = static_cast<std::size_t>(l.account);
  limits.password = static_cast<std::size_t>(l.password);
  limits.full_name = static_cast<std::size_t>(l.full_name);
  limits.home = static_cast<std::size_t>(l.home);
  // Unlike the other limits, this one is fixed and does not depend on the settings or the backend.
  limits.domain = 64;
}

// Checks the account name first, then the box limit, then the shared folder, and reports just one
// fault; nullopt means the input is accepted. An empty shared folder is allowed.
std::optional<gui::FieldError> AccountDialog::OnOK(const gui::Texts& texts) const {
  const common::AccountNameFault fault = common::FindAccountNameFault(data.account, 0);
  if (fault == common::AccountNameFault::kNone) {
    std::uint64_t limit = 0;
    if (!common::ParseMailBoxLimit(data.box_limit, limit))
      return gui::FieldError{"box_limit", std::string(texts(kMsgBadBoxLimit))};
    if (!data.shared_folder.empty() && !common::IsSharedFolderName(data.shared_folder))
      return gui::FieldError{"shared_folder", std::string(texts(kMsgBadSharedFolder))};
    return std::nullopt;
  }
  return gui::FieldError{"account", std::string(texts(AccountNameMessage(fault)))};
}

void AccountDialog::OnSharedFolderChosen(std::string_view folder) {
  if (folder.empty()) return;
  data.shared_folder = std::string(folder);
  // The stored name ends in a slash: "team" becomes "team/", while "team/" stays as it is.
  if (data.shared_folder.back() != '/') data.shared_folder += '/';
}

// Text that does not parse gives 0, the same as a limit of 0, so call this after OnOK has accepted
// the input.
std::uint64_t AccountDialog::BoxLimit() const {
  std::uint64_t limit = 0;
  return common::ParseMailBoxLimit(data.box_limit, limit) ? limit : 0;
}

}  // namespace orvel::manager
