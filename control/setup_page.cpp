#include "control/setup_page.h"

#include "admin/rule_file.h"
#include "admin/settings_not_saved.h"
#include "common/mailtext/scrambled_text.h"
#include "control/control_strings.h"
#include "control/entry_list.h"
#include "control/service_rows.h"
#include "mirror/registry_mirror.h"
#include "platform/files/folder_chain.h"

namespace orvel::control {

SetupPageData SetupPageData::Read(const SheetValues& values) {
  SetupPageData d;
  d.system_password = values.system_password;
  d.send_gateway = values.send_gateway;
  d.mail_forward = values.mail_forward != 0;
  d.spool = values.spool;
  d.mailbox = values.mail_in_box_dir;
  d.inbox_data = values.inbox_data;
  d.account_manager = values.account_manager != 0;
  return d;
}

SetupPage::SetupPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values)
    : data(SetupPageData::Read(values)), context_(context), ui_(ui) {}

std::string SetupPage::Caption() const { return std::string(context_.texts(kPageSetup)); }

void SetupPage::OnSetActive() {
  if (!data.dns.empty()) return;
  // The resolver's own configuration is never read or written here: the
  // services take their servers from this value.
  const std::string stored = admin::Read(context_.settings, admin::setting::kNameServer);
  std::size_t pos = 0;
  while (pos < stored.size()) {
    std::size_t end = stored.find(' ', pos);
    if (end == std::string::npos) end = stored.size();
    if (end > pos) data.dns.push_back(stored.substr(pos, end - pos));
    pos = end + 1;
  }
}

void SetupPage::OnAddNameServer() {
  AddEntry(data.dns, data.dns_entry);
  SetModified();
}

void SetupPage::OnDeleteNameServer() {
  DeleteSelectedEntry(data.dns, data.dns_selection);
  SetModified();
}

void SetupPage::OnGatewayTable() { admin::EditRuleFile(context_, ui_, admin::RuleFile::kGateway); }

bool SetupPage::MakeFolders() {
  const gui::Texts& t = context_.texts;
  if (platform::MakeFolderChain(data.spool, platform::ChainStop::kLast) &&
      platform::MakeFolderChain(data.mailbox, platform::ChainStop::kUserName)) {
    return true;
  }
  // The message names the spool folder for either chain.
  ui_.Message(t.Format(kMsgFolderFailed, {data.spool}), gui::MessageIcon::kError, t(kMailControlCaption));
  return false;
}

void SetupPage::SaveNameServers(admin::SettingWrites& writes) const {
  std::string joined;
  for (const std::string& server : data.dns) {
    if (!joined.empty()) joined += ' ';
    joined += server;
  }
  context_.settings.CreateRegKey(kTcpipKey);
  writes.Write(admin::setting::kNameServer, joined);
}

void SetupPage::OnApply() {
  namespace setting = admin::setting;
  const common::AdminSettings& s = context_.settings;
  admin::SettingWrites writes(s);
  if (MakeFolders()) {
    // The spool folder says where the mirror lies, so the layer keeps it in
    // the store whatever the clustering.
    writes.Write(setting::kMailSpoolDir, data.spool);
    writes.Write(setting::kMailInBoxDir, data.mailbox);
    writes.Write(setting::kAccountManager, data.account_manager ? 1 : 0);
    // The password is read from this key at start, so it is written there,
    // the key made first when missing. Its folder in the registry mirror is
    // made whatever the clustering, so that the key is there for the
    // password once clustering is switched on; the operation passwords' key
    // is made beside it.
    s.CreateRegKey(kOperationSecurKey);
    mirror::MirrorCreateKey(s.spool_root(), kSecurKey);
    s.CreateRegKey(kSecurKey);
    writes.Write(setting::kSysPassword, common::ScrambleText(data.system_password));
    writes.Write(setting::kSendGateway, data.send_gateway);
    writes.Write(setting::kMailForward, data.mail_forward ? 1 : 0);
    writes.Write(setting::kInboxData, data.inbox_data == "Encode" ? 1 : 0);
    if (writes.ok()) ui_.Message(context_.texts(kMsgSettingsChanged), gui::MessageIcon::kExclamation, {});
  }
  SaveNameServers(writes);
  admin::ReportSettingWrites(writes, context_.texts, ui_);
}

}  // namespace orvel::control
