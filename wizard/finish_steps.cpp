#include "wizard/finish_steps.h"

#include "admin/account_source.h"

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

struct ListenService {
  const char* service;
  const char* port;
};
constexpr ListenService kSmtp{"ORVLRS", "25"};
constexpr ListenService kPop3{"ORVLPOP3S", "110"};
constexpr ListenService kImap4{"ORVLIMAP4S", "143"};

std::string ServiceKey(std::string_view service) { return kServicesKey + std::string(service); }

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

void WriteListen(const common::AdminSettings& s, const ListenService& service, const std::string& list) {
  const std::string key = ServiceKey(service.service);
  s.SetRegDword(key, "ListenMode", 0);
  if (list.empty()) return;
  s.CreateRegKey(key);
  s.SetRegDword(key, "ListenMode", 1);
  s.SetRegValue(key, "ListenIP", list, platform::REG_MULTI_SZ);
}

void WriteAccountSource(const common::AdminSettings& s, const RunSettings& run, const WizardState& state) {
  const WizardAnswers& a = state.answers;
  // The services read the directory when LDAP is set, whatever UserManager
  // says; the kind chosen here is the one they must use: both are written.
  (void)admin::WriteAccountSource(
      s, state.kind == kOwnDatabase ? common::AccountBackend::kAccountDb : common::AccountBackend::kSystem);
  switch (state.kind) {
    case kOwnDatabase:
      // The own account database lies in the program folder.
      s.SetRegString(kZebKey, "Membership", run.wizard_folder);
      break;
    case kLocalAccounts:
      s.SetRegString(kZebKey, "Membership", "");
      s.SetRegString(kZebKey, "MailGroup", a.local_group);
      // Membership of the mail group is the logon right the services check.
      platform::SetBatchLogonRight(a.local_group, {}, true);
      break;
    default:
      // The directory's accounts are this machine's accounts: there is no
      // domain group to join and no right to grant elsewhere.
      s.SetRegString(kZebKey, "Membership", a.directory);
      s.SetRegString(kZebKey, "MailGroup", a.directory_group);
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
    store.SetRegString(kZebKey, "MailSpoolDir", folder);
  }
  if (run.clustering != 0) {
    mirror::MirrorSetValue(run.mirror_spool, std::string(kZebKey) + "\\", "MailSpoolDir", platform::REG_SZ,
                           folder);
  }
  const std::string new_spool = common::ExpandSpoolRoot(folder, platform::ProgramFolder("ORVLRS"));
  const common::AdminSettings s(run.options, run.clustering, new_spool);

  platform::PublishFile(run.wizard_folder + "mmlist.dat", ComputerName(a.computer));

  for (const std::string& key : {std::string(kZebKey), std::string(kZebKey) + "\\Aliases",
                                 std::string(kZebKey) + "\\Lists", std::string(kDomainKey)}) {
    s.CreateRegKey(key);
  }
  for (const char* sub : kDomainSubKeys) s.CreateRegKey(std::string(kDomainKey) + "\\" + sub);
  const std::string delivery = ServiceKey("ORVLDS");
  s.CreateRegKey(delivery);

  s.SetRegDword(delivery, "MaxThread", 30);
  s.SetRegDword(delivery, "SendDataTimeout", 600);
  s.SetRegDword(delivery, "RecvDataTimeout", 600);
  s.SetRegString(kZebKey, "MailInBoxDir", MailboxFolderOf(folder));
  s.SetRegDword(kZebKey, "Vrfy", 0);
  WriteAccountSource(s, run, state);

  std::string servers;
  if (!a.dns[0].empty()) servers = a.dns[0];
  if (!a.dns[1].empty()) servers += " " + a.dns[1];
  if (!a.dns[2].empty()) servers += " " + a.dns[2];
  // The name servers typed in belong to this installation's settings: their
  // key is made when the installation has none yet.
  s.CreateRegKey(kNameServerKey);
  s.SetRegString(kNameServerKey, "NameServer", servers);

  std::string local_names;
  for (int i = 0; i < 3; ++i) {
    const std::string& name = a.domain_names[i];
    if (name.empty()) continue;
    local_names += name;
    local_names += '\0';
    for (const char* sub : kAddressKeys) {
      s.SetRegString(std::string(kDomainKey) + "\\" + sub, name, a.domain_addresses[i]);
    }
    const bool named_folder = i > 0 || !a.domain_addresses[i].empty();
    s.SetRegString(std::string(kDomainKey) + "\\Folder", name, named_folder ? name : "");
  }

  WriteListen(s, kSmtp, ListenList(a, kSmtp.port));
  if (run.productcode == 0) {
    WriteListen(s, kPop3, ListenList(a, kPop3.port));
    WriteListen(s, kImap4, ListenList(a, kImap4.port));
  }

  s.SetRegBinary(kZebKey, "DomainNamesAreLocal", local_names);
  s.SetRegString(kZebKey, "PostMaster", a.postmaster);
  return 0;
}

}  // namespace orvel::wizard
