#include "wizard/finish_steps.h"

#include "admin/account_source.h"
#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"

#include "common/service/startup_steps.h"
#include "mirror/registry_mirror.h"
#include "platform/accounts/account_rights.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_chain.h"
#include "platform/paths/program_folder.h"
#include "platform/registry/registry.h"
#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

constexpr const char* kDomainSubKeys[] = {"AcountNumber", "SmtpIP", "Pop3IP", "Imap4IP", "Folder"};
constexpr const char* kAddressKeys[] = {"SmtpIP", "Pop3IP", "Imap4IP"};

namespace setting = admin::setting;

struct ListenService {
  const setting::ListenRows& rows;
  const char* port;
};
constexpr ListenService kSmtp{setting::kReceiverListen, "25"};
constexpr ListenService kPop3{setting::kPop3Listen, "110"};
constexpr ListenService kImap4{setting::kImap4Listen, "143"};

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The sharing computer's name without the one or two backslashes it may
// be written with.
std::string ComputerName(std::string_view name) {
  for (int i = 0; i < 2 && !name.empty() && name.front() == '\\'; ++i) name.remove_prefix(1);
  return std::string(name);
}

// A service that was not installed has no key: the first write into it
// fails and is not a fault; the key is made when there is a list to store.
void WriteListen(admin::SettingWrites& writes, const ListenService& service, const std::string& list) {
  if (list.empty()) {
    admin::Write(writes.settings(), service.rows.listen_mode, 0);
    return;
  }
  writes.settings().CreateRegKey(service.rows.listen_mode.key);
  writes.Write(service.rows.listen_mode, 1);
  writes.Write(service.rows.listen_ip, list);
}

void WriteAccountSource(admin::SettingWrites& writes, const RunSettings& run, const WizardState& state) {
  const WizardAnswers& a = state.answers;
  // The services read the directory when LDAP is set, whatever UserManager
  // says; the kind chosen here is the one they must use: both are written.
  admin::WriteAccountSource(writes, state.kind == kOwnDatabase ? common::AccountBackend::kAccountDb
                                                               : common::AccountBackend::kSystem);
  switch (state.kind) {
    case kOwnDatabase:
      // The own account database lies in the program folder.
      writes.Write(setting::kMembership, run.wizard_folder);
      break;
    case kLocalAccounts:
      writes.Write(setting::kMembership, "");
      writes.Write(setting::kMailGroup, a.local_group);
      // Membership of the mail group is the logon right the services check.
      platform::SetBatchLogonRight(a.local_group, {}, true);
      break;
    default:
      // The directory's accounts are this machine's accounts: there is no
      // domain group to join and no right to grant elsewhere.
      writes.Write(setting::kMembership, a.directory);
      writes.Write(setting::kMailGroup, a.directory_group);
      break;
  }
}

}  // namespace

std::string MailboxFolderOf(std::string_view spool_folder) {
  return WithoutTrailingSlashes(std::string(spool_folder)) + "/inbox/%USERNAME%";
}

std::string ListenList(const WizardAnswers& answers, std::string_view port) {
  std::string list;
  for (int i = 0; i < 3; ++i) {
    const std::string& address = answers.domain_addresses[i];
    if (answers.domain_names[i].empty() || address.empty()) continue;
    bool seen = false;
    for (int j = 0; j < i; ++j) {
      seen = seen || (!answers.domain_names[j].empty() && answers.domain_addresses[j] == address);
    }
    if (seen) continue;
    list += address + " " + std::string(port);
    list += '\0';
  }
  if (!list.empty()) list += '\0';
  return list;
}

int RunFinishSteps(const RunSettings& run, const WizardState& state, const gui::Texts& texts, gui::Ui& ui) {
  const WizardAnswers& a = state.answers;
  const std::string& folder = a.spool_folder;
  if (!platform::MakeFolderChain(folder, platform::ChainStop::kLast)) {
    ui.Message(texts.Format(kMsgSpoolFolderFailed, {folder}), gui::MessageIcon::kError, texts(kAppTitle));
    return -1;
  }

  // The spool folder lives in this machine's store (it says where the
  // mirror is); its key is made first, so that a new installation keeps it.
  {
    const common::AdminSettings store(run.options, 0, run.mirror_spool);
    store.CreateRegKey(kZebKey);
    admin::SettingWrites writes(store);
    writes.Write(setting::kMailSpoolDir, folder);
    if (!admin::ReportSettingWrites(writes, texts, ui)) return -1;
  }
  if (run.clustering != 0) {
    mirror::MirrorSetValue(run.mirror_spool, std::string(kZebKey) + "\\", "MailSpoolDir", platform::REG_SZ,
                           folder);
  }
  const std::string new_spool = common::ExpandSpoolRoot(folder, platform::ProgramFolder("ORVLRS"));
  const common::AdminSettings s(run.options, run.clustering, new_spool);
  admin::SettingWrites writes(s);

  platform::PublishFile(run.wizard_folder + "mmlist.dat", ComputerName(a.computer));

  for (const std::string& key : {std::string(kZebKey), std::string(kZebKey) + "\\Aliases",
                                 std::string(kZebKey) + "\\Lists", std::string(kDomainKey)}) {
    s.CreateRegKey(key);
  }
  for (const char* sub : kDomainSubKeys) s.CreateRegKey(std::string(kDomainKey) + "\\" + sub);
  s.CreateRegKey(admin::kDeliveryKey);

  writes.Write(setting::kMaxThread, 30);
  writes.Write(setting::kSendDataTimeout, 600);
  writes.Write(setting::kRecvDataTimeout, 600);
  writes.Write(setting::kMailInBoxDir, MailboxFolderOf(folder));
  writes.Write(setting::kVrfy, 0);
  WriteAccountSource(writes, run, state);

  std::string servers;
  if (!a.dns[0].empty()) servers = a.dns[0];
  if (!a.dns[1].empty()) servers += " " + a.dns[1];
  if (!a.dns[2].empty()) servers += " " + a.dns[2];
  // The name servers typed in belong to this installation's settings: their
  // key is made when the installation has none yet.
  s.CreateRegKey(kNameServerKey);
  writes.Write(setting::kNameServer, servers);

  std::string local_names;
  for (int i = 0; i < 3; ++i) {
    const std::string& name = a.domain_names[i];
    if (name.empty()) continue;
    local_names += name;
    local_names += '\0';
    for (const char* sub : kAddressKeys) {
      const std::string key = std::string(kDomainKey) + "\\" + sub;
      writes.Note(key, name, s.SetRegString(key, name, a.domain_addresses[i]));
    }
    const bool named_folder = i > 0 || !a.domain_addresses[i].empty();
    const std::string folder_key = std::string(kDomainKey) + "\\Folder";
    writes.Note(folder_key, name, s.SetRegString(folder_key, name, named_folder ? name : ""));
  }

  WriteListen(writes, kSmtp, ListenList(a, kSmtp.port));
  if (run.productcode == 0) {
    WriteListen(writes, kPop3, ListenList(a, kPop3.port));
    WriteListen(writes, kImap4, ListenList(a, kImap4.port));
  }

  writes.Write(setting::kDomainNamesAreLocal, local_names);
  writes.Write(setting::kPostMaster, a.postmaster);
  return admin::ReportSettingWrites(writes, texts, ui) ? 0 : -1;
}

}  // namespace orvel::wizard
