/*
 * Edits one mailing list's settings and members along two separate paths. Settings go from Load
 * into the dialog data, are checked by OnOK and reach the store in Write, laid over the copy Load
 * kept. Member changes do not wait for OK: adding, deleting and importing change the store at once
 * and then the shown list to match. That list is kept sorted and its selection is an index, so
 * these changes reset the selection to -1.
 */
#include "admin/list_detail.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "admin/admin_strings.h"
#include "platform/files/folder_chain.h"
#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"

namespace orvel::admin {
namespace {

constexpr std::size_t kMaxMemberChars = 255;

// Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and count
// as control characters.
bool AnyControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string CutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

gui::FileChoice Choice(std::string_view title, std::string_view patterns, bool save,
                       std::string folder = {}) {
  gui::FileChoice choice;
  choice.title = title;
  choice.patterns = patterns;
  choice.save = save;
  choice.folder = std::move(folder);
  return choice;
}

// Gives the index of the first entry equal as a whole, letter case ignored, or -1; a part of an
// entry is no match.
int FindWhole(const std::vector<std::string>& items, std::string_view name) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (platform::EqualNoCase(items[i], name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::vector<std::string> ReadMemberFile(const std::string& path, bool& opened) {
  std::vector<std::string> members;
  std::ifstream in(path, std::ios::binary);
  // Lets the caller tell an empty file from one that could not be opened, as both give no members.
  opened = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary, so the "\r" of a "\r\n" ending is still there and would become
    // part of the address.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    members.push_back(std::move(line));
  }
  return members;
}

ListDetailDialog::ListDetailDialog(Context context, std::string list, bool name_editable)
    : context_(std::move(context)), list_(std::move(list)), name_editable_(name_editable) {
  data.name = list_;
}

void ListDetailDialog::Load(const common::ListSettings& s) {
  // Kept whole as the base for Settings, so that values this dialog does not carry survive a save.
  loaded_ = s;
  data.no_from = s.no_from != 0;
  data.reply_to = s.reply_to != 0;
  data.deletes_attachment = s.deletes_attachment != 0;
  data.extend_header = s.extend_header != 0;
  data.ml_id = s.ml_id;
  data.ml_token = s.ml_token;
  data.list_save = s.list_save != 0;
  data.list_save_folder = s.list_save_folder;
  data.auto_module = s.auto_module;
  data.list_password = s.list_password.value_or("");
  data.bounce_action = s.bounce_action;  // a number no button shows is kept
  data.bounces_to = s.bounces_to.value_or("");
  data.moderator_join = s.moderator_control_join != 0;
  data.moderator_leave = s.moderator_control_leave != 0;
  data.moderator = s.moderator.value_or("");
  data.moderator_key = s.moderator_key;
  data.no_reply = s.no_reply != 0;
  data.who_can_post = common::WhoCanSendToField(s.who_can_send);
  // A non-zero max_divide decides the rule: 50 shows as equal division with 50 even when
  // domain_divide is set too; 0 with a domain_divide of 20 shows as the domain rule with 20.
  if (s.max_divide != 0) {
    data.delivery_rule = kEqualDivisionRule;
    data.division = static_cast<int>(s.max_divide);
  } else {
    data.delivery_rule = kDomainUnitRule;
    data.division = static_cast<int>(s.domain_divide);
  }
}

common::ListSettings ListDetailDialog::Settings() const {
  common::ListSettings s = loaded_;
  s.no_from = data.no_from ? 1 : 0;
  s.reply_to = data.reply_to ? 1 : 0;
  s.deletes_attachment = data.deletes_attachment ? 1 : 0;
  s.extend_header = data.extend_header ? 1 : 0;
  s.ml_id = data.ml_id;
  s.ml_token = data.ml_token;
  s.list_save = data.list_save ? 1 : 0;
  s.list_save_folder = data.list_save_folder;
  s.auto_module = data.auto_module;
  // Set even when empty, unlike the report address and the moderator below.
  s.list_password = data.list_password;
  // A choice no button shows stays what was stored.
  if (data.bounce_action <= 2) s.bounce_action = data.bounce_action;
  // An emptied report address or moderator keeps the stored one.
  s.bounces_to = data.bounces_to.empty() ? std::nullopt : std::optional(data.bounces_to);
  s.moderator = data.moderator.empty() ? std::nullopt : std::optional(data.moderator);
  s.moderator_control_join = data.moderator_join ? 1 : 0;
  s.moderator_control_leave = data.moderator_leave ? 1 : 0;
  s.moderator_key = data.moderator_key;
  s.no_reply = data.no_reply ? 1 : 0;
  if (data.who_can_post <= 2) s.who_can_send = common::FieldToWhoCanSend(data.who_can_post);
  // A negative number would otherwise wrap: -1 would become 4294967295.
  const std::uint32_t number = data.division < 0 ? 0 : static_cast<std::uint32_t>(data.division);
  // Equal division writes both numbers; the domain rule zeroes max_divide, which is how Load tells
  // the two apart. Any other rule value leaves both as loaded.
  if (data.delivery_rule == kEqualDivisionRule) {
    s.max_divide = number;
    s.domain_divide = number;
  } else if (data.delivery_rule == kDomainUnitRule) {
    s.max_divide = 0;
    s.domain_divide = number;
  }
  return s;
}

gui::ControlStates ListDetailDialog::Enable() const {
  gui::ControlStates states;
  gui::SetEnabled(states, "bounces_to", data.bounce_action == 2);
  for (const char* name : {"list_save_folder", "list_save_folder_label", "view"})
    gui::SetEnabled(states, name, data.list_save);
  for (const char* name : {"member_add", "member_delete", "member_import", "member_export"})
    gui::SetEnabled(states, name, members_enabled());
  return states;
}

void ListDetailDialog::ReadMembers() {
  data.members = common::ListStore(context_.settings).ListMembers(list_);
  std::sort(data.members.begin(), data.members.end());
  data.member_selection = -1;
}

// A filled list is not read again, so being shown once more keeps the selection.
void ListDetailDialog::OnShown() {
  if (data.members.empty() && members_enabled()) ReadMembers();
}

void ListDetailDialog::OnSelectMember() {
  if (data.member_selection >= 0 && data.member_selection < static_cast<int>(data.members.size()))
    data.new_member = data.members[static_cast<std::size_t>(data.member_selection)];
}

// Returns 1 for a stored member, 0 for one already there and -1 after a refusal that was reported.
// The store is written before the shown list, so a member the store refuses does not appear. New
// members go to the end; the caller has to sort afterwards.
int ListDetailDialog::StoreMember(const std::string& member, bool quiet_duplicate) {
  const gui::Texts& t = context_.texts;
  if (member.size() > kMaxMemberChars) {
    context_.ui.Message(t(kMsgAddressTooLong), gui::MessageIcon::kExclamation, {});
    return -1;
  }
  if (AnyControl(member)) {
    context_.ui.Message(t(kMsgBadMember), gui::MessageIcon::kExclamation, {});
    return -1;
  }
  if (FindWhole(data.members, member) >= 0) {
    if (!quiet_duplicate) context_.ui.Message(t(kMsgMemberExists), gui::MessageIcon::kError, {});
    return 0;
  }
  const common::StoreStatus status = common::ListStore(context_.settings).AddListMember(list_, member);
  // The store can hold a member the shown list lacks; that counts as present, without a message.
  if (status == common::StoreStatus::kExists) return 0;
  if (status != common::StoreStatus::kOk) {
    context_.ui.Message(t.Format(kMsgMemberNotStored, {member}), gui::MessageIcon::kExclamation, {});
    return -1;
  }
  data.members.push_back(member);
  return 1;
}

void ListDetailDialog::OnAddMember() {
  const std::string member = CutTrailingBlanks(data.new_member);
  // Cleared before the checks, so a refused address leaves the field as well.
  data.new_member.clear();
  if (member.empty() || !members_enabled()) return;
  StoreMember(member, false);
  std::sort(data.members.begin(), data.members.end());
  data.member_selection = -1;
}

void ListDetailDialog::OnDeleteMember() {
  if (!members_enabled()) return;
  // The selected member goes, whatever the entry field holds.
  if (data.member_selection < 0 || data.member_selection >= static_cast<int>(data.members.size())) {
    if (!data.new_member.empty())
      context_.ui.Message(context_.texts(kMsgMemberNotFound), gui::MessageIcon::kError, {});
    return;
  }
  const std::size_t index = static_cast<std::size_t>(data.member_selection);
  const std::string member = data.members[index];
  const common::StoreStatus status = common::ListStore(context_.settings).RemoveListMember(list_, member);
  // A member the store no longer has counts as deleted, so the shown list still drops it; other
  // failures leave the shown list as it was.
  if (status != common::StoreStatus::kOk && status != common::StoreStatus::kNotFound) {
    context_.ui.Message(context_.texts(kMsgListNotChanged), gui::MessageIcon::kExclamation, {});
    return;
  }
  data.members.erase(data.members.begin() + static_cast<std::ptrdiff_t>(index));
  data.member_selection = -1;
  data.new_member.clear();
}

void ListDetailDialog::OnImportMembers() {
  if (!members_enabled()) return;
  const gui::Texts& t = context_.texts;
  const std::optional<std::string> path =
      context_.ui.ChooseFile(Choice(t(kImportTitle), t(kMemberFilePatterns), false));
  if (!path) return;
  bool opened = false;
  const std::vector<std::string> lines = ReadMemberFile(*path, opened);
  if (!opened) {
    context_.ui.Message(t.Format(kMsgFileNotOpened, {*path}), gui::MessageIcon::kExclamation, {});
    return;
  }
  // Only an address already listed (the whole address, any case) is
  // passed over.
  for (const std::string& line : lines) StoreMember(CutTrailingBlanks(line), true);
  // Sorted once after the loop. A refused line gets its own message and the rest go on, so lines
  // stored before it stay.
  std::sort(data.members.begin(), data.members.end());
  data.member_selection = -1;
}

void ListDetailDialog::OnExportMembers() {
  if (!members_enabled()) return;
  const gui::Texts& t = context_.texts;
  std::optional<std::string> path =
      context_.ui.ChooseFile(Choice(t(kExportTitle), t(kMemberFilePatterns), true));
  if (!path) return;
  if (path->find('.') == std::string::npos) *path += ".txt";
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  // Taken from the store, not from the shown list, so the file holds what is stored at this
  // moment.
  for (const std::string& m : common::ListStore(context_.settings).ListMembers(list_)) out << m << "\n";
  // Pushes buffered text out, so that a failed write shows in the test below along with a failed
  // open.
  out.flush();
  if (!out) context_.ui.Message(t.Format(kMsgFileNotOpened, {*path}), gui::MessageIcon::kExclamation, {});
}

void ListDetailDialog::OnSaveFolderKillFocus() {
  // OnOK makes folders up to the last "/": without the closing one, the last level of
  // "/spool/lists/staff" would be taken for a name and not made.
  if (!data.list_save_folder.empty() && data.list_save_folder.back() != '/') data.list_save_folder += '/';
}

void ListDetailDialog::OnViewFolder() {
  const std::optional<std::string> folder = context_.ui.ChooseFolder({}, context_.settings.spool_root());
  if (!folder) return;
  data.list_save_folder = *folder;
  OnSaveFolderKillFocus();
}

void ListDetailDialog::OnSelectModule() {
  const gui::Texts& t = context_.texts;
  const std::optional<std::string> path =
      context_.ui.ChooseFile(Choice(t(kAddInProcess), t(kModulePatterns), false, context_.program_folder));
  if (!path) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path chosen(*path);
  // The folders are compared as places on disk, not as text, so another spelling of the program
  // folder or a link to it passes. A failed comparison sets ec instead of throwing and gives
  // false, which refuses the file.
  const bool in_program_folder = chosen.extension() == ".so" && !context_.program_folder.empty() &&
                                 fs::equivalent(chosen.parent_path(), fs::path(context_.program_folder), ec);
  if (!in_program_folder) {
    context_.ui.Message(t(kMsgModuleNotInProgramFolder), gui::MessageIcon::kExclamation, {});
    return;
  }
  // The delivery agent loads modules from its own folder by name.
  data.auto_module = chosen.filename().string();
}

std::optional<gui::FieldError> ListDetailDialog::OnOK() {
  const gui::Texts& t = context_.texts;
  if (data.division < 0) return gui::FieldError{"division", std::string(t(kMsgBadDivision))};
  // The module as typed: a base name, its option text after a blank.
  const std::string module_name = data.auto_module.substr(0, data.auto_module.find(' '));
  // An empty text means no module and passes. With "filter.so -q" only "filter.so" must be a safe
  // name, while control characters are refused in the options too.
  if (!data.auto_module.empty() &&
      (!platform::IsSafeName(module_name) || module_name.front() == '"' || AnyControl(data.auto_module)))
    return gui::FieldError{"auto_module", std::string(t(kMsgModuleNotInProgramFolder))};
  const std::string& spool = context_.settings.spool_root();
  // Checked whether or not archiving is on, and before any folder is made.
  if (!common::IsArchiveFolderBelowSpool(spool, data.list_save_folder))
    return gui::FieldError{"list_save_folder", t.Format(kMsgArchiveNotBelowSpool, {spool})};
  for (const std::string* text : {&data.ml_token, &data.list_password, &data.bounces_to, &data.moderator})
    if (AnyControl(*text)) return gui::FieldError{"ml_token", std::string(t(kMsgBadMember))};
  // The archive folder's levels, up to its last "/" (what follows is a
  // name not yet made).
  const std::size_t slash = data.list_save_folder.rfind('/');
  // For "/spool/lists/staff/" the chain made is "/spool/lists/staff"; a slash at position 0 alone
  // leaves nothing to make. This is the last step, so a refusal above creates no folder.
  if (slash != std::string::npos && slash > 0)
    platform::MakeFolderChain(data.list_save_folder.substr(0, slash), platform::ChainStop::kLast);
  return std::nullopt;
}

// An empty name means the list the dialog was opened for. Settings does not validate what was
// typed, so OnOK has to pass first.
common::StoreStatus ListDetailDialog::Write(std::string_view list) const {
  return common::ListStore(context_.settings).WriteListSettings(list.empty() ? list_ : list, Settings());
}

}  // namespace orvel::admin
