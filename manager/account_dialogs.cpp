#include "manager/account_dialogs.h"

#include <algorithm>
#include <charconv>

#include "common/account_name_rule.h"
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
  int message = 0;
  switch (common::FindAccountNameFault(data.account, 0)) {
    case common::AccountNameFault::kNone:
      return std::nullopt;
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

std::int64_t AccountDialog::ParseBoxLimit(std::string_view text) {
  text = text.substr(0, 29);
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  return error == std::errc() ? value : 0;
}

}  // namespace orvel::manager
