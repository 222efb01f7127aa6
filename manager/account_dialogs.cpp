#include "manager/account_dialogs.h"

#include <algorithm>

#include "common/account_name_rule.h"
#include "common/mailbox_markers.h"
#include "common/mailbox_size.h"
#include "manager/manager_strings.h"

namespace orvel::manager {

void AccountDialog::OnInit(const ManagerContext& context) {
  const common::AdminSettings& s = context.settings;
  const bool directory = context.run.ldap != 0 && s.GetRegDword(kZebKey, "LDAP", 0) != 0;
  auth_label = directory ? kUsesApop : kUsesAuthFiles;
  const auto user_manager = static_cast<std::int32_t>(s.GetRegDword(kZebKey, "UserManager", 0xFFFFFFFF));
  const int mode = directory && user_manager == 1 ? 2 : user_manager;
  const auto setting = [&](const char* name, std::uint32_t fallback) {
    return static_cast<std::size_t>(s.GetRegDword(kZebKey, name, fallback));
  };
  limits.account = mode == 1 ? 20 : std::min<std::size_t>(setting("AccountLength", 20), 64);
  limits.password = std::min<std::size_t>(setting("PasswordLength", 14), 64);
  const std::size_t used = limits.account + limits.password;
  limits.full_name =
      mode == 1 ? 30 : std::clamp<std::size_t>(setting("FullnameLength", 30), 1, used < 107 ? 108 - used : 1);
  const std::size_t used_all = used + limits.full_name;
  limits.home = std::clamp<std::size_t>(50, 1, used_all < 153 ? 154 - used_all : 1);
  limits.domain = 64;
}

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
  int message = 0;
  switch (fault) {
    case common::AccountNameFault::kEmpty:
      message = kMsgAccountBlank;
      break;
    case common::AccountNameFault::kBadCharacter:
      message = kMsgInvalidCharacter;
      break;
    case common::AccountNameFault::kOnlyBlanks:
      message = kMsgOnlySpace;
      break;
    case common::AccountNameFault::kOnlyPeriod:
      message = kMsgOnlyPeriod;
      break;
    default:
      message = kMsgTrailingSpace;
      break;
  }
  return gui::FieldError{"account", std::string(texts(message))};
}

void AccountDialog::OnSharedFolderChosen(std::string_view folder) {
  if (folder.empty()) return;
  data.shared_folder = std::string(folder);
  if (data.shared_folder.back() != '/') data.shared_folder += '/';
}

std::uint64_t AccountDialog::BoxLimit() const {
  std::uint64_t limit = 0;
  return common::ParseMailBoxLimit(data.box_limit, limit) ? limit : 0;
}

}  // namespace orvel::manager
