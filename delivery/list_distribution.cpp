#include "delivery/list_distribution.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "common/settings_access.h"
#include "common/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "delivery/list_commands.h"
#include "delivery/list_copy.h"
#include "delivery/list_keys.h"
#include "delivery/local_delivery.h"
#include "delivery/mailbox_control.h"
#include "delivery/recipient_resolution.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/lock/file_lock.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRequest = "-request";
constexpr std::string_view kParts = "$parts";
constexpr std::string_view kReady = "$ready";
// The list copy every piece's message is copied from (no spool pattern
// matches its name).
constexpr std::string_view kListCopy = "list-copy";
constexpr std::string_view kPieceExtension = ".$CP";

struct DistributionSettings {
  DWORD list_save_orign = 0;
  DWORD max_divide = 0;
  DWORD domain_divide = 2;
  DWORD extend_header = 1;
  DWORD bounce_action = 0;
  std::string bounces_to;
  std::string auto_module;
};

DistributionSettings ReadDistributionSettings(const std::string& key) {
  const AgentSettings& agent = Settings();
  DistributionSettings s;
  s.list_save_orign = common::GetRegDword(key, "ListSaveOrign", 0);
  s.max_divide = common::GetRegDword(key, "MaxDivide", agent.max_divide);
  s.domain_divide = common::GetRegDword(key, "DomainDivide", agent.domain_divide);
  s.extend_header = common::GetRegDword(key, "ExtendHeader", 1);
  s.bounce_action = common::GetRegDword(key, "BounceAction", 0);
  s.bounces_to = common::GetRegString(key, "BouncesTo", "");
  s.auto_module = common::GetRegString(key, "AutoModule", "");
  return s;
}

bool IsCommandMail(const RcpInfo& rcp, const std::string& list) {
  const std::string local = ListLocalName(list);
  const std::string_view to(rcp.mTo);
  if (to.size() < local.size() + kRequest.size()) return false;
  return platform::NameEqualNoCase(to.substr(0, local.size()), local) &&
         platform::NameEqualNoCase(to.substr(local.size(), kRequest.size()), kRequest);
}

void EmptyFolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Publishes the pieces of a complete set: each piece's message (copied from
// the list copy unless it is there already), then its envelope. The set
// goes once every envelope has left it.
bool PublishPieces(RcpInfo& rcp, int index, const fs::path& folder) {
  const fs::path ready = folder / kReady;
  const fs::path copy = ready / kListCopy;
  const std::string work = folder.string() + "/";
  bool ok = true;
  for (const std::string& envelope :
       platform::ListMatching(ready, common::kEnvelopePattern, platform::EntryKind::kFiles)) {
    if (Stopping()) return false;
    const std::string message = common::MessageFileName(common::SpoolBaseName(envelope));
    if (!FileExistsNoCase(work, message)) {
      SenderTrace("[%s-%03d]:RestorMLRCPFile:Start X_CopyFile(%s, %s)\n", rcp.mQueueId.c_str(), index,
                  copy.c_str(), (folder / message).c_str());
      if (X_CopyFile(copy, folder / message, true) != 1) {
        ok = false;
        continue;
      }
      SenderTrace("[%s-%03d]:RestorMLRCPFile:End X_CopyFile(%s, %s)\n", rcp.mQueueId.c_str(), index,
                  copy.c_str(), (folder / message).c_str());
      platform::CrashPoint("list-after-piece-message");
    }
    if (X_MoveFile(ready / envelope, folder / envelope) != 0) ok = false;
    platform::CrashPoint("list-after-piece");
  }
  if (!ok) return false;
  platform::SyncFolder(folder);
  EmptyFolder(ready);
  platform::SyncFolder(folder);
  return true;
}

// Gives the envelopes of the parts folder their final names, numbered from
// 1 in name order.
bool NumberPieces(const fs::path& parts, const std::string& id) {
  std::vector<std::string> envelopes;
  for (const std::string& name : platform::ListFolder(parts, platform::EntryKind::kFiles))
    if (name.size() > kPieceExtension.size() &&
        platform::NameEqualNoCase(std::string_view(name).substr(name.size() - kPieceExtension.size()),
                                  kPieceExtension))
      envelopes.push_back(name);
  std::uint32_t number = 0;
  PieceNames final_names{(parts / (id + "-M")).string(), std::string(common::kEnvelopeExtension)};
  for (const std::string& name : envelopes) {
    if (!platform::RenameNoReplace(parts / name, final_names.ByNumber(++number))) return false;
  }
  return number > 0;
}

// Leaves the work folder as it found it (no set made) and says why the
// message waits.
int TryLater(RcpInfo& rcp, const fs::path& parts, platform::FileLock& lock, const std::string& why) {
  if (!parts.empty()) EmptyFolder(parts);
  lock.DeleteAndRelease();
  rcp.mAnswer = "451 " + why + "\r\n";
  SenderTrace("[%s]:RestorMLRCPFile:%s\n", rcp.mQueueId.c_str(), why.c_str());
  return kListTryLater;
}

}  // namespace

std::string DistributionId(std::string_view base) {
  const std::size_t dash = base.find('-');
  if (dash == std::string_view::npos) return std::string(base);
  std::string id(base.substr(0, dash));
  std::size_t i = dash + 1;
  while (i < base.size() && !std::isdigit(static_cast<unsigned char>(base[i]))) ++i;
  std::size_t end = i;
  while (end < base.size() && std::isdigit(static_cast<unsigned char>(base[end]))) ++end;
  // The value of the digits: leading zeros go.
  std::string_view digits = base.substr(i, end - i);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  id += digits.empty() ? std::string("0") : std::string(digits);
  return id;
}

int RestorMLRCPFile(RcpInfo& rcp, const std::string& list, int index) {
  SenderTrace("[%s-%03d]:Start RestorMLRCPFile:%s\n", rcp.mQueueId.c_str(), index, list.c_str());
  if (IsCommandMail(rcp, list)) return ProcessListRequest(rcp, list, index);

  const std::string key = ListKeyPath(list);
  const DistributionSettings s = ReadDistributionSettings(key);
  const std::string sender = rcp.mFrom;
  const std::string list_address = rcp.mTo;
  if (s.bounce_action == 0) {
    rcp.mFrom.clear();
  } else if (s.bounce_action == 2) {
    rcp.mFrom = s.bounces_to;
  }

  const std::string base = common::SpoolBaseName(rcp.mMSG);
  const std::string id = DistributionId(base);
  const std::string key_name = key.substr(key.find_last_of('\\') + 1);
  const fs::path folder = SpoolPath("lists") + key_name + "-" + id;
  const fs::path parts = folder / kParts;
  const fs::path ready = folder / kReady;

  platform::FileLock lock;
  if (!LockListFolder(folder, lock)) {
    rcp.mAnswer = "451 the delivery agent is stopping\r\n";
    return kListTryLater;
  }
  const std::string work = folder.string() + "/";
  if (PathExists(ready)) {
    // A complete set whose publication was cut short.
    if (!PublishPieces(rcp, index, folder))
      return TryLater(rcp, {}, lock, "list pieces could not be published");
    lock.DeleteAndRelease();
    return kListHandled;
  }
  if (!platform::ListMatching(folder, common::kEnvelopePattern, platform::EntryKind::kFiles).empty()) {
    VerboseTrace("%s is distributed already\n", base.c_str());
    lock.DeleteAndRelease();
    return kListHandled;
  }
  EmptyFolder(parts);

  if (s.list_save_orign != 0) {
    // The list keeps the message for itself: nobody gets a copy.
    VerboseTrace("%s: the list sends no copies (ListSaveOrign)\n", list.c_str());
    lock.DeleteAndRelease();
    return kListHandled;
  }

  // Taken before the expansion, which moves rcp.mTo through the members.
  ListHeaderLines header;
  header.extend = s.extend_header != 0;
  header.list = ListLocalName(list);
  header.domain = CurrentDomain(rcp);
  header.message_id = rcp.mMsgId;
  const std::string source = rcp.mMSG;
  const PieceNames names{(parts / (id + "-M")).string(), std::string(kPieceExtension)};
  const int pieces = ExpandListMembers(ListMembersKey(list), rcp, names, s.max_divide, s.domain_divide,
                                       AccountGroupExpander());
  if (Stopping()) return TryLater(rcp, parts, lock, "the delivery agent is stopping");
  if (pieces == 0) {
    EmptyFolder(parts);
    lock.DeleteAndRelease();
    // The sender is told about the list: the record is the message's again.
    rcp.mFrom = sender;
    rcp.mTo = list_address;
    return kListUndeliverable;
  }
  platform::CrashPoint("list-after-envelopes");

  const fs::path copy = parts / kListCopy;
  switch (WriteListCopy(source, copy, header)) {
    case ListCopyResult::kOk:
      break;
    case ListCopyResult::kNoSource:
      return TryLater(rcp, parts, lock, "the list message " + source + " is missing");
    case ListCopyResult::kFailed:
      return TryLater(rcp, parts, lock, "the list copy of " + source + " could not be written");
  }
  if (!s.auto_module.empty()) CallMessageProc(s.auto_module, work, copy.string(), nullptr);
  platform::CrashPoint("list-after-copy");

  if (!NumberPieces(parts, id) || !platform::SyncFolder(parts))
    return TryLater(rcp, parts, lock, "list pieces could not be numbered");
  std::error_code ec;
  fs::rename(parts, ready, ec);
  if (ec || !platform::SyncFolder(folder))
    return TryLater(rcp, parts, lock, "list pieces could not be completed");
  platform::CrashPoint("list-after-ready");

  if (!PublishPieces(rcp, index, folder))
    return TryLater(rcp, {}, lock, "list pieces could not be published");
  lock.DeleteAndRelease();
  SenderTrace("[%s-%03d]:End RestorMLRCPFile:nsts=%d\n", rcp.mQueueId.c_str(), index, pieces);
  return kListHandled;
}

void InstallListDistribution() { SetListDistribution(RestorMLRCPFile); }

}  // namespace orvel::delivery
