#include "delivery/list_distribution.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/settings/settings_access.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "delivery/list_copy.h"
#include "delivery/list_keys.h"
#include "delivery/mailbox_control.h"
#include "delivery/recipient_resolution.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/lock/file_lock.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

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
  MailboxControl module;  // AutoModule with ModuleCharSet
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
  s.module = ListModuleRecord(key);
  return s;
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

namespace {

// The folders of one message's distribution: the work folder, the parts of
// a set being made and the complete set being published.
struct ListWork {
  std::string id;
  fs::path folder;
  fs::path parts;
  fs::path ready;
};

ListWork ListWorkFor(const std::string& key, const std::string& base) {
  ListWork work;
  work.id = DistributionId(base);
  const std::string key_name = key.substr(key.find_last_of('\\') + 1);
  work.folder = SpoolPath("lists") + key_name + "-" + work.id;
  work.parts = work.folder / kParts;
  work.ready = work.folder / kReady;
  return work;
}

// The envelope sender of the copies, as the list's BounceAction says.
void SetListSender(RcpInfo& rcp, const DistributionSettings& s) {
  if (s.bounce_action == 0) {
    rcp.mFrom.clear();
  } else if (s.bounce_action == 2) {
    rcp.mFrom = s.bounces_to;
  }
}

// The result for a message whose set an earlier pass made already: a set
// cut short in its publication is published now. Empty when no set exists.
std::optional<int> FinishEarlierSet(RcpInfo& rcp, int index, const ListWork& work, const std::string& base,
                                    platform::FileLock& lock) {
  if (PathExists(work.ready)) {
    if (!PublishPieces(rcp, index, work.folder))
      return TryLater(rcp, {}, lock, "list pieces could not be published");
    lock.DeleteAndRelease();
    return kListHandled;
  }
  if (!platform::ListMatching(work.folder, common::kEnvelopePattern, platform::EntryKind::kFiles).empty()) {
    VerboseTrace("%s is distributed already\n", base.c_str());
    lock.DeleteAndRelease();
    return kListHandled;
  }
  return std::nullopt;
}

ListHeaderLines ListHeader(const RcpInfo& rcp, const std::string& list, const DistributionSettings& s) {
  ListHeaderLines header;
  header.extend = s.extend_header != 0;
  header.list = ListLocalName(list);
  header.domain = CurrentDomain(rcp);
  header.message_id = rcp.mMsgId;
  return header;
}

// Completes the parts folder whose envelopes the expansion wrote: the list
// copy of the message, the pieces' final names, and the rename that makes
// the set complete. Empty on success, else why the message waits.
std::string CompleteSet(const ListWork& work, const std::string& source, const ListHeaderLines& header,
                        MailboxControl& module) {
  const fs::path copy = work.parts / kListCopy;
  switch (WriteListCopy(source, copy, header)) {
    case ListCopyResult::kOk:
      break;
    case ListCopyResult::kNoSource:
      return "the list message " + source + " is missing";
    case ListCopyResult::kFailed:
      return "the list copy of " + source + " could not be written";
  }
  if (module.autoprocess != 0) CallMessageProc(module, work.folder.string() + "/", copy.string());
  platform::CrashPoint("list-after-copy");

  if (!NumberPieces(work.parts, work.id) || !platform::SyncFolder(work.parts))
    return "list pieces could not be numbered";
  std::error_code ec;
  fs::rename(work.parts, work.ready, ec);
  if (ec || !platform::SyncFolder(work.folder)) return "list pieces could not be completed";
  platform::CrashPoint("list-after-ready");
  return {};
}

}  // namespace

MailboxControl ListModuleRecord(const std::string& list_key) {
  MailboxControl mc;
  mc.module = common::GetRegString(list_key, "AutoModule", "");
  mc.charset = common::GetRegString(list_key, "ModuleCharSet", "");
  mc.autoprocess = mc.module.empty() ? 0 : 1;
  return mc;
}

int DistributeToMembers(RcpInfo& rcp, const std::string& list, int index) {
  const std::string key = ListKeyPath(list);
  DistributionSettings s = ReadDistributionSettings(key);
  const std::string sender = rcp.mFrom;
  const std::string list_address = rcp.mTo;
  SetListSender(rcp, s);

  const std::string base = common::SpoolBaseName(rcp.mMSG);
  const ListWork work = ListWorkFor(key, base);
  platform::FileLock lock;
  if (!LockListFolder(work.folder, lock)) {
    rcp.mAnswer = "451 the delivery agent is stopping\r\n";
    return kListTryLater;
  }
  if (const std::optional<int> done = FinishEarlierSet(rcp, index, work, base, lock)) return *done;
  EmptyFolder(work.parts);

  if (s.list_save_orign != 0) {
    // The list keeps the message for itself: nobody gets a copy.
    VerboseTrace("%s: the list sends no copies (ListSaveOrign)\n", list.c_str());
    lock.DeleteAndRelease();
    return kListHandled;
  }

  // Taken before the expansion, which moves rcp.mTo through the members.
  const ListHeaderLines header = ListHeader(rcp, list, s);
  const std::string source = rcp.mMSG;
  const PieceNames names{(work.parts / (work.id + "-M")).string(), std::string(kPieceExtension)};
  const int pieces = ExpandListMembers(ListMembersKey(list), rcp, names, s.max_divide, s.domain_divide,
                                       AccountGroupExpander());
  if (Stopping()) return TryLater(rcp, work.parts, lock, "the delivery agent is stopping");
  if (pieces == 0) {
    EmptyFolder(work.parts);
    lock.DeleteAndRelease();
    // The sender is told about the list: the record is the message's again.
    rcp.mFrom = sender;
    rcp.mTo = list_address;
    return kListUndeliverable;
  }
  platform::CrashPoint("list-after-envelopes");

  const std::string why = CompleteSet(work, source, header, s.module);
  if (!why.empty()) return TryLater(rcp, work.parts, lock, why);
  if (!PublishPieces(rcp, index, work.folder))
    return TryLater(rcp, {}, lock, "list pieces could not be published");
  lock.DeleteAndRelease();
  SenderTrace("[%s-%03d]:End RestorMLRCPFile:nsts=%d\n", rcp.mQueueId.c_str(), index, pieces);
  return kListHandled;
}

}  // namespace orvel::delivery
