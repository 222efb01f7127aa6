#include "delivery/queue_engine.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/delivery_steps.h"
#include "delivery/envelope.h"
#include "delivery/exclusive_locks.h"
#include "delivery/file_helpers.h"
#include "delivery/marker_lists.h"
#include "delivery/retry.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

void SleepMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         platform::NameEqualNoCase(text.substr(text.size() - tail.size()), tail);
}

std::vector<std::string> Addresses(std::string_view host, int family) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  if (Settings().address_family != 0) hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &result) != 0) return out;
  for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      out.push_back(text);
    }
  }
  ::freeaddrinfo(result);
  return out;
}

// The message in hand, with its claim.
struct Claimed {
  MessagePaths paths;
  std::string envelope_name;  // as listed, e.g. "B0000000001.rcp"
  OwnerLock owner;
};

// Claims the next envelope matching `pattern`: under rcp.lck, renames it to
// ".$CP" and takes the claim's lock before rcp.lck is released, so that a
// recovery (which runs under rcp.lck) never restores a live claim.
enum class ClaimResult { kClaimed, kNothing, kRetry };

ClaimResult ClaimNext(const std::string& queue, const std::string& pattern, RcpInfo& rcp,
                      const std::vector<std::string>& kept_back, Claimed& out) {
  platform::FileLock rcp_lock;
  if (ScrambleRCP(rcp_lock) == 0) return ClaimResult::kNothing;
  const std::vector<std::string> matches =
      platform::ListMatching(queue, pattern, platform::EntryKind::kFiles);
  if (matches.empty()) return ClaimResult::kNothing;
  bool others_busy = false;
  for (const std::string& envelope : matches) {
    if (Stopping()) return ClaimResult::kNothing;
    MessagePaths paths = PathsOf(queue, envelope);
    if (std::find(kept_back.begin(), kept_back.end(), paths.name) != kept_back.end()) continue;
    if (Exists(paths.claim)) {
      if (IsOwnedByOther(paths.claim)) others_busy = true;
      continue;
    }
    SenderTrace("[%s][%d] _findfirst()=%s\n", rcp.mQueueId.c_str(), Agent().run_threads.load(),
                paths.claim.c_str());
    platform::CrashPoint("claim-before-rename");
    // A claim needs no flush: lost in a power cut, the envelope is simply
    // queued again. Keeping rcp.lck short lets the other workers claim.
    if (!platform::RenameNoReplace(queue + envelope, paths.claim)) continue;
    OwnerLock owner;
    if (owner.TryLock(paths.claim) != OwnerLock::Result::kAcquired) continue;
    platform::CrashPoint("claim-after-rename");
    out.paths = std::move(paths);
    out.envelope_name = envelope;
    out.owner = std::move(owner);
    return ClaimResult::kClaimed;
  }
  // Every listed envelope is being delivered: look again while a live
  // worker still holds one, since it may leave more behind.
  return others_busy ? ClaimResult::kRetry : ClaimResult::kNothing;
}

void DeleteTraced(const std::string& path, int type) {
  if (DeleteFileWait(path)) {
    VerboseTrace("Delete File Success. type(%d) %s\n", type, path.c_str());
    SenderTrace("Delete File Success. type(%d) %s\n", type, path.c_str());
  } else {
    VerboseTrace("Delete File Failed.  type(%d) %s\n", type, path.c_str());
    SenderTrace("Delete File Failed.  errno(%d) type(%d) %s\n", errno, type, path.c_str());
  }
}

// Defers the current recipient into its retry unit.
void Defer(RcpInfo& rcp, int code, int index, std::vector<std::string>& keep) {
  AppendListLine(rcp.mNGList, rcp.mTo);
  rcp.mSuffix.clear();
  SetRetry(rcp, code, index, &keep);
}

void ReportRecipient(const std::string& name_servers, RcpInfo& rcp, int index) {
  Steps().report->ReturnMail(name_servers, rcp, index);
  faillog(rcp);
}

// After a failed attempt: another retry, or a report for every recipient
// of the transaction that was not delivered.
void AfterFailure(const std::string& name_servers, RcpInfo& rcp, const std::string& domain,
                  int result, int index, std::vector<std::string>& keep) {
  if (SendGlobalMailStatus(domain, rcp.mMSG, result, 1) == 1) {
    rcp.mSuffix.clear();
    SetRetry(rcp, result, index, &keep);
  } else {
    GetReturnAddress(name_servers, rcp, index);
  }
}

// The recipient loop of one claimed message.
// Returns true when recipients stay queued with the message (they wait for
// the next pass, not for this worker's next claim).
bool DeliverMessage(const std::string& name_servers, const std::string& queue, int type,
                    Claimed& claimed, RcpInfo& rcp) {
  const AgentSettings& s = Settings();
  const DeliverySteps& steps = Steps();
  rcp.mMSG = claimed.paths.msg;
  rcp.mRcpCP = claimed.paths.claim;
  rcp.mOKList = claimed.paths.ok_list;
  rcp.mNGList = claimed.paths.ng_list;

  EnvelopeReader reader;
  while (!reader.Open(rcp.mRcpCP)) {
    if (Stopping() || !Exists(rcp.mRcpCP)) return false;
    SleepMs();
  }
  std::string line1, line2;
  reader.NextLine(line1);
  reader.NextLine(line2);
  const EnvelopeHead head = ParseEnvelopeHead(line1, line2);
  rcp.mHost = head.host;
  rcp.mMsgId = head.msg_id;
  rcp.mQueueId = head.queue_id;
  rcp.mFrom = head.from;
  rcp.mRcpStream = &reader;

  const std::string message_name = MessageName(rcp.mMSG);
  std::vector<std::string> keep;  // recipients no retry unit could take
  bool pending = false;
  int index = 0;
  while (true) {
    if (Stopping()) {
      // A stop ends the loop; the recipients not reached stay queued.
      if (pending && !rcp.mTo.empty()) keep.push_back(rcp.mTo);
      for (std::string raw; reader.NextLine(raw);) {
        RecipientLine parsed = ParseRecipientLine(raw);
        if (!parsed.address.empty()) keep.push_back(std::move(parsed.address));
      }
      break;
    }
    if (!pending) {
      std::string raw;
      if (!reader.NextLine(raw)) break;
      RecipientLine parsed = ParseRecipientLine(raw);
      rcp.mTo = std::move(parsed.address);
      rcp.mDomain = std::move(parsed.domain);
    }
    pending = false;
    ++index;
    SenderTrace("[%s] GetRCPFile:while(i=%03d):To=%s\n", rcp.mQueueId.c_str(), index, rcp.mTo.c_str());
    if (rcp.mTo.empty()) continue;
    const std::string domain = rcp.mDomain;
    const bool valid = IsValidFileName(domain) != 0;
    const std::string record_path = RetryFolder(domain, message_name) + "Domain.mri";
    rcp.mServer.clear();

    bool report = !valid;
    if (!report) {
      if (s.thread_type == 0 && index > 19) {
        Defer(rcp, 0, index, keep);
        continue;
      }
      int code = 0;
      const int t = GetTryServer(domain, rcp.mMSG, nullptr, false);
      const int n = GetTryServer(domain, rcp.mMSG, &code, true);
      SenderTrace("[%s] bRetryRule=%d / (nMaxTry(%d) == nNowTry(%d) ||  nMaxTry=(%d) >= "
                  "nSendRefusalTime=(%d))\n",
                  rcp.mQueueId.c_str(), static_cast<int>(s.retry_rule), n, t, n,
                  static_cast<int>(s.send_refusal_time));
      const RetryVerdict verdict = DecideBeforeAttempt(t, code, ElapsedTicks(rcp.mMSG));
      if (verdict != RetryVerdict::kAttempt) {
        if (verdict == RetryVerdict::kCountAndDefer) Inc_MRI_TryCount2(rcp.mQueueId, record_path);
        Defer(rcp, code, index, keep);
        continue;
      }
      Inc_MRI_TryCount2(rcp.mQueueId, record_path);
      const bool too_old = RetryDomain(rcp.mMSG) == -1;
      VerboseTrace("GetSMTPServer(%s, %s)\n", name_servers.c_str(), domain.c_str());
      SenderTrace("[%s] GetRCPFile:GetSMTPServer(%s, %s)\n", rcp.mQueueId.c_str(),
                  name_servers.c_str(), domain.c_str());
      std::string ns = name_servers;
      RouteChoice route = steps.remote->GetSMTPServer(ns, domain, rcp);
      if (route.result == 0 && (t % 2) != 0) {
        rcp.mServer = domain;
      } else if (route.answered == 0 &&
                 static_cast<std::uint32_t>(std::min(t, n)) < s.max_retry_ticks) {
        route.found = 1;
        route.answered = 1;
      }
      if (route.found == 1) {
        if (rcp.mServer.empty()) rcp.mServer = domain;
        VerboseTrace("domain:[%s] smtp server:[%s]\n", domain.empty() ? "Local" : domain.c_str(),
                     rcp.mServer.empty() ? "Local" : rcp.mServer.c_str());
      }
      rcp.mInTime = s.use_time_file_enabled == 0
                        ? 1
                        : steps.local->CheckUseTime(rcp.mFrom, rcp.mTo, rcp.mServer);
      report = too_old || route.found == 0 || route.answered == 0;
    }
    if (report) {
      rcp.mAnswer = "Unable to deliver to destination domain\n> Cannot resolve " + domain + "\n";
      SenderTrace("[%s] GetRCPFile:rcp.mAnswer(%s)\n", rcp.mQueueId.c_str(), rcp.mAnswer.c_str());
      rcp.mSuffix.clear();
      SenderTrace("[%s] GetRCPFile:ReturnMail(1)\n", rcp.mQueueId.c_str());
      ReportRecipient(name_servers, rcp, index);
      continue;
    }

    bool remote = rcp.mInTime == 0 || s.mail_forward != 0 ||
                  (IsLocalDomainName(domain) == 0 && steps.local->IsMailingList(rcp.mTo) == 0);
    if (!remote) {
      int is_list = 0, no_reply = 0;
      if (steps.local->CheckToAddress(rcp.mFrom, rcp.mTo, rcp.mAnswer, is_list, no_reply) == 0) {
        if (no_reply == 0) {
          SenderTrace("[%s] GetRCPFile:ReturnMail(2)\n", rcp.mQueueId.c_str());
          ReportRecipient(name_servers, rcp, index);
        }
        continue;
      }
      if (ContainsNoCase(rcp.mFrom, "-request@") && ContainsNoCase(rcp.mTo, "-request@")) {
        rcp.mTo = s.post_master;
        if (rcp.mTo.find('@') == std::string::npos) rcp.mTo += "@" + rcp.mHost;
      }
      if (is_list != 0 && (message_name.find("-M") != std::string::npos ||
                           message_name.find("-m") != std::string::npos)) {
        remote = true;
      } else {
        const std::string server_save = rcp.mServer, server_ip_save = rcp.mServerIP;
        const LocalOutcome outcome =
            steps.local->SendLocalMail(name_servers, queue, rcp, claimed.envelope_name, index);
        rcp.mServer = server_save;
        rcp.mServerIP = server_ip_save;
        platform::CrashPoint("deliver-after-local");
        if (outcome == LocalOutcome::kDone) {
          outlocallog(rcp);
        } else {
          // A mailbox copy that failed is a temporary failure, never a
          // "sent" line.
          AppendListLine(rcp.mNGList, rcp.mTo);
          AfterFailure(name_servers, rcp, domain, 451, index, keep);
        }
        continue;
      }
    }

    // Remote path.
    rcp.mReadResult = false;
    const int result = steps.remote->SendGlbalMail(rcp);
    platform::CrashPoint("deliver-after-remote");
    pending = rcp.mReadResult;
    if (rcp.mOKCount != 0) outlog(rcp);
    rcp.mOKCount = 0;
    if (result == 1) {
      VerboseTrace(" Messages %s send.\n", rcp.mMSG.c_str());
    } else {
      // The unit and the report belong to this transaction's domain; the
      // line the SMTP client read ahead stays pending.
      const std::string next_to = rcp.mTo, next_domain = rcp.mDomain;
      rcp.mDomain = domain;
      AfterFailure(name_servers, rcp, domain, result, index, keep);
      rcp.mTo = next_to;
      rcp.mDomain = next_domain;
      VerboseTrace(" Messages %s not send.\n", rcp.mMSG.c_str());
    }
  }
  reader.Close();
  rcp.mRcpStream = nullptr;
  platform::CrashPoint("deliver-before-cleanup");

  DeleteTraced(rcp.mNGList, type);
  DeleteTraced(rcp.mOKList, type);
  if (!keep.empty()) {
    // Recipients that no retry unit could take stay queued with the
    // message: a new envelope holds just them.
    EnvelopeFile rest;
    rest.message_id_line = line1;
    rest.return_path_line = line2;
    rest.recipients = keep;
    const std::string envelope = queue + claimed.paths.name + ".RCP";
    if (PublishEnvelopeLines(envelope, rest)) {
      DeleteTraced(rcp.mRcpCP, type);
    } else {
      X_MoveFile(rcp.mRcpCP, envelope);
    }
    return true;
  }
  DeleteTraced(rcp.mMSG, type);
  platform::CrashPoint("cleanup-after-message");
  DeleteTraced(rcp.mRcpCP, type);
  return false;
}

}  // namespace

MessagePaths PathsOf(const std::string& folder, const std::string& envelope_name) {
  MessagePaths p;
  const std::size_t dot = envelope_name.find_last_of('.');
  p.name = dot == std::string::npos ? envelope_name : envelope_name.substr(0, dot);
  p.msg = platform::PathNoCase(folder, p.name + ".MSG").string();
  p.claim = platform::PathNoCase(folder, p.name + ".$CP").string();
  p.ok_list = folder + p.name + ".$OK";
  p.ng_list = folder + p.name + ".$NG";
  return p;
}

void GetRCPFile(const std::string& name_servers, const std::string& queue_folder, DWORD pass_kind,
                int type) {
  const std::string pattern = pass_kind == kPassTimeout ? "*.rcp" : "B??????????.rcp";
  std::vector<std::string> kept_back;
  while (!Stopping()) {
    RcpInfo rcp;
    InitRCP(rcp, static_cast<int>(Settings().port_no));
    Claimed claimed;
    const ClaimResult r = ClaimNext(queue_folder, pattern, rcp, kept_back, claimed);
    if (r == ClaimResult::kNothing) return;
    if (r == ClaimResult::kRetry) {
      SleepMs();
      continue;
    }
    if (!Exists(claimed.paths.msg)) {
      VerboseTrace("Not found MSG File=[%s]\n", claimed.paths.msg.c_str());
      if (!DeleteFileWait(claimed.paths.claim)) {
        VerboseTrace("Delete File Failed. (ReGetRCP) %s\n", claimed.paths.claim.c_str());
        SenderTrace("Delete File Failed. (ReGetRCP) errno(%d) %s\n", errno,
                    claimed.paths.claim.c_str());
      }
      continue;
    }
    if (DeliverMessage(name_servers, queue_folder, type, claimed, rcp)) {
      kept_back.push_back(claimed.paths.name);
    }
  }
}

void GetReturnAddress(const std::string& name_servers, RcpInfo& rcp, int index) {
  SenderTrace("[%s]:GetReturnAddress(no=%03d):Start=%s\n", rcp.mQueueId.c_str(), index,
              rcp.mNGList.c_str());
  // Recipients a cut transaction had accepted were not delivered either.
  std::vector<std::string> accepted;
  if (ReadListLines(rcp.mOKList, accepted)) {
    for (const std::string& a : accepted) AppendListLine(rcp.mNGList, a);
    DeleteFileWait(rcp.mOKList);
  }
  std::vector<std::string> lines;
  if (!ReadListLines(rcp.mNGList, lines)) {
    SenderTrace("[%s]:GetReturnAddress(no=%03d):Dosen't open=%s\n", rcp.mQueueId.c_str(), index,
                rcp.mNGList.c_str());
    return;
  }
  SenderTrace("[%s]:GetReturnAddress(no=%03d):Read open=%s\n", rcp.mQueueId.c_str(), index,
              rcp.mNGList.c_str());
  for (const std::string& line : lines) {
    rcp.mTo = line.substr(0, 255);
    SenderTrace("[%s]:GetReturnAddress(no=%03d):rcp->mTo=%s\n", rcp.mQueueId.c_str(), index,
                rcp.mTo.c_str());
    rcp.mSuffix.clear();
    ReportRecipient(name_servers, rcp, index);
    if (rcp.mNGCount > 0) --rcp.mNGCount;
    ++index;
  }
  DeleteFileWait(rcp.mNGList);
}

int IsLocalDomainName(std::string_view domain) {
  if (domain.empty()) return 1;
  const AgentSettings& s = Settings();
  int result = 0;
  for (const std::string& entry : s.domain_names_are_local) {
    VerboseTrace("domain checked \"%.*s\" vs \"%s\"\n", static_cast<int>(domain.size()),
                 domain.data(), entry.c_str());
    if (platform::NameEqualNoCase(domain, entry)) return 1;
    if (s.check_local_domain_ip != 0 && !entry.empty() && EndsWithNoCase(domain, entry)) {
      const int family = s.address_family != 0 ? AF_INET6 : AF_INET;
      const std::vector<std::string> mine = Addresses(entry, family);
      if (mine.empty()) continue;
      const std::vector<std::string> theirs = Addresses(domain, family);
      if (std::find(theirs.begin(), theirs.end(), mine.front()) != theirs.end()) result = 1;
    }
  }
  return result;
}

int IsValidFileName(std::string_view text) {
  return text.find_first_of("\\/:,;*?\"<>|") == std::string_view::npos ? 1 : 0;
}

}  // namespace orvel::delivery
