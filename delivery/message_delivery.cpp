#include "delivery/message_delivery.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivered_batch.h"
#include "delivery/delivery_log.h"
#include "delivery/delivery_steps.h"
#include "delivery/local_domain.h"
#include "delivery/marker_lists.h"
#include "delivery/retry.h"
#include "delivery/undelivered_report.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

using platform::ContainsNoCase;

// The recipient loop's state of one message.
struct MessageRun {
  MessageRun(const std::string& servers, const std::string& queue_folder, ClaimedMessage& claim,
             RcpInfo& record)
      : name_servers(servers), queue(queue_folder), claimed(claim), rcp(record) {}

  const std::string& name_servers;
  const std::string& queue;
  ClaimedMessage& claimed;
  RcpInfo& rcp;
  DeliveredBatch* batch = nullptr;                       // the queue files go with the batch
  std::uint64_t list_writes = ListWritesOfThisThread();  // before the first recipient
  EnvelopeReader reader;
  std::string line1, line2;       // the envelope's head, as read
  std::string message_name;       // the message's base name
  std::vector<std::string> keep;  // recipients no retry unit could take
  bool pending = false;           // the SMTP client left the next recipient in mTo
  int index = 0;                  // the recipient line's number, from 1
};

// Defers the current recipient into its retry unit.
void Defer(MessageRun& run, int code) {
  AppendListLine(run.rcp.mNGList, run.rcp.mTo);
  run.rcp.mSuffix.clear();
  SetRetry(run.rcp, code, run.index, &run.keep);
}

// After a failed attempt: another retry, or a report for every recipient
// of the transaction that was not delivered.
void AfterFailure(MessageRun& run, const std::string& domain, int result) {
  RcpInfo& rcp = run.rcp;
  if (SendGlobalMailStatus(domain, rcp.mMSG, result, 1) == 1) {
    rcp.mSuffix.clear();
    SetRetry(rcp, result, run.index, &run.keep);
  } else {
    GetReturnAddress(run.name_servers, rcp, run.index, &run.keep);
  }
}

// Opens the claimed envelope (waiting while it cannot be read yet) and
// takes its identity and sender. False when the stop flag is set or the
// claim is gone.
bool OpenClaimedEnvelope(MessageRun& run) {
  RcpInfo& rcp = run.rcp;
  rcp.mMSG = run.claimed.paths.msg;
  rcp.mRcpCP = run.claimed.paths.claim;
  rcp.mOKList = run.claimed.paths.ok_list;
  rcp.mNGList = run.claimed.paths.ng_list;
  rcp.mMsgFd = run.claimed.message.get();
  rcp.mMsgOpened = rcp.mMSG;
  rcp.mMsgMtime = run.claimed.message_mtime;
  // Read through the claim's own descriptor, which holds its lock.
  const int claimed_fd = run.claimed.owner.fd();
  while (!(claimed_fd >= 0 ? run.reader.Open(claimed_fd) : run.reader.Open(rcp.mRcpCP))) {
    if (Stopping() || !PathExists(rcp.mRcpCP)) return false;
    SleepMs();
  }
  run.reader.NextLine(run.line1);
  run.reader.NextLine(run.line2);
  const common::EnvelopeHead head = common::ParseEnvelopeHead(run.line1, run.line2);
  rcp.mHost = head.host;
  rcp.mMsgId = head.msg_id;
  rcp.mQueueId = head.queue_id;
  rcp.mFrom = head.from;
  rcp.mRcpStream = &run.reader;
  run.message_name = common::SpoolBaseName(rcp.mMSG);
  return true;
}

// At a stop, the recipients not reached are kept for the queue.
void KeepUnreached(MessageRun& run) {
  if (run.pending && !run.rcp.mTo.empty()) run.keep.push_back(run.rcp.mTo);
  for (std::string raw; run.reader.NextLine(raw);) {
    common::ParsedRecipient parsed = common::ParseRecipientLine(raw);
    if (!parsed.address.empty()) run.keep.push_back(std::move(parsed.address));
  }
}

// The next recipient into mTo and mDomain: the one the SMTP client left
// pending, else the next line. False at the end or at a stop.
bool NextRecipient(MessageRun& run) {
  RcpInfo& rcp = run.rcp;
  if (Stopping()) {
    KeepUnreached(run);
    return false;
  }
  if (!run.pending) {
    std::string raw;
    if (!run.reader.NextLine(raw)) return false;
    common::ParsedRecipient parsed = common::ParseRecipientLine(raw);
    rcp.mTo = std::move(parsed.address);
    rcp.mDomain = std::move(parsed.domain);
  }
  run.pending = false;
  ++run.index;
  SenderTrace("[%s] GetRCPFile:while(i=%03d):To=%s\n", rcp.mQueueId.c_str(), run.index, rcp.mTo.c_str());
  return true;
}

// The route choice for a due recipient: mServer, mPort, mTLS and mInTime.
// `t` is the try count, `n` the smaller of it and the elapsed ticks. False
// when no host was found or nothing answered.
bool ChooseRoute(MessageRun& run, const std::string& domain, int t, int n) {
  const AgentSettings& s = Settings();
  RcpInfo& rcp = run.rcp;
  VerboseTrace("GetSMTPServer(%s, %s)\n", run.name_servers.c_str(), domain.c_str());
  SenderTrace("[%s] GetRCPFile:GetSMTPServer(%s, %s)\n", rcp.mQueueId.c_str(), run.name_servers.c_str(),
              domain.c_str());
  // A recipient of a local domain stays here: it needs no route, so no name
  // server is asked for it and a local domain without DNS records is never
  // reported as unreachable.
  if (s.mail_forward == 0 && IsLocalDomainName(domain) != 0) {
    rcp.mServer = domain;
    rcp.mInTime =
        s.use_time_file_enabled == 0 ? 1 : Steps().local->CheckUseTime(rcp.mFrom, rcp.mTo, rcp.mServer);
    return true;
  }
  // The route choice may change the name servers: it works on a copy.
  std::string ns = run.name_servers;
  RouteChoice route = Steps().remote->GetSMTPServer(ns, domain, rcp);
  if (route.result == 0 && (t % 2) != 0) {
    rcp.mServer = domain;
  } else if (route.answered == 0 && static_cast<std::uint32_t>(std::min(t, n)) < s.max_retry_ticks) {
    route.found = 1;
    route.answered = 1;
  }
  if (route.found == 1) {
    if (rcp.mServer.empty()) rcp.mServer = domain;
    VerboseTrace("domain:[%s] smtp server:[%s]\n", domain.empty() ? "Local" : domain.c_str(),
                 rcp.mServer.empty() ? "Local" : rcp.mServer.c_str());
  }
  rcp.mInTime =
      s.use_time_file_enabled == 0 ? 1 : Steps().local->CheckUseTime(rcp.mFrom, rcp.mTo, rcp.mServer);
  return route.found != 0 && route.answered != 0;
}

// What becomes of a recipient before any delivery is tried.
enum class Attempt {
  kDeferred,  // not due, or past the single-stream cut-off: in its retry unit now
  kReport,    // no usable domain, too old, or no route: reported
  kDeliver,   // tried now
};

Attempt DecideAttempt(MessageRun& run, const std::string& domain) {
  const AgentSettings& s = Settings();
  RcpInfo& rcp = run.rcp;
  const std::string record_path = RetryFolder(domain, run.message_name) + "Domain.mri";
  rcp.mServer.clear();
  if (IsValidFileName(domain) == 0) return Attempt::kReport;
  if (s.thread_type == 0 && run.index > 19) {
    Defer(run, 0);
    return Attempt::kDeferred;
  }
  int code = 0;
  const int t = GetTryServer(domain, rcp.mMSG, nullptr, false);
  const int n = GetTryServer(domain, rcp.mMSG, &code, true);
  SenderTrace(
      "[%s] bRetryRule=%d / (nMaxTry(%d) == nNowTry(%d) ||  nMaxTry=(%d) >= "
      "nSendRefusalTime=(%d))\n",
      rcp.mQueueId.c_str(), static_cast<int>(s.retry_rule), n, t, n, static_cast<int>(s.send_refusal_time));
  const bool opened = rcp.mMsgFd >= 0 && rcp.mMSG == rcp.mMsgOpened;
  const RetryVerdict verdict =
      DecideBeforeAttempt(t, code, opened ? ElapsedTicksSince(rcp.mMsgMtime) : ElapsedTicks(rcp.mMSG));
  if (verdict != RetryVerdict::kAttempt) {
    if (verdict == RetryVerdict::kCountAndDefer) Inc_MRI_TryCount2(rcp.mQueueId, record_path);
    Defer(run, code);
    return Attempt::kDeferred;
  }
  Inc_MRI_TryCount2(rcp.mQueueId, record_path);
  const bool too_old = (opened ? RetryDomain(rcp.mMSG, rcp.mMsgMtime) : RetryDomain(rcp.mMSG)) == -1;
  const bool routed = ChooseRoute(run, domain, t, n);
  return too_old || !routed ? Attempt::kReport : Attempt::kDeliver;
}

void ReportUndeliverable(MessageRun& run, const std::string& domain) {
  RcpInfo& rcp = run.rcp;
  rcp.mAnswer = "Unable to deliver to destination domain\n> Cannot resolve " + domain + "\n";
  SenderTrace("[%s] GetRCPFile:rcp.mAnswer(%s)\n", rcp.mQueueId.c_str(), rcp.mAnswer.c_str());
  rcp.mSuffix.clear();
  SenderTrace("[%s] GetRCPFile:ReturnMail(1)\n", rcp.mQueueId.c_str());
  ReportRecipient(run.name_servers, rcp, run.index, ReportReason::kUndeliverable, &run.keep);
}

// The local path: the address check, then the mailbox (or list) delivery.
// False when the recipient takes the remote path instead.
bool DeliverLocally(MessageRun& run, const std::string& domain) {
  const AgentSettings& s = Settings();
  const DeliverySteps& steps = Steps();
  RcpInfo& rcp = run.rcp;
  if (rcp.mInTime == 0 || s.mail_forward != 0 ||
      (IsLocalDomainName(domain) == 0 && steps.local->IsMailingList(rcp.mTo) == 0)) {
    return false;
  }
  int is_list = 0, no_reply = 0;
  if (steps.local->CheckToAddress(rcp.mFrom, rcp.mTo, rcp.mAnswer, is_list, no_reply) == 0) {
    if (no_reply == 0) {
      SenderTrace("[%s] GetRCPFile:ReturnMail(2)\n", rcp.mQueueId.c_str());
      ReportRecipient(run.name_servers, rcp, run.index,
                      is_list != 0 ? ReportReason::kListRefusal : ReportReason::kUndeliverable, &run.keep);
    }
    return true;
  }
  if (ContainsNoCase(rcp.mFrom, "-request@") && ContainsNoCase(rcp.mTo, "-request@")) {
    rcp.mTo = s.post_master;
    if (rcp.mTo.find('@') == std::string::npos) rcp.mTo += "@" + rcp.mHost;
  }
  // A distribution piece of a list goes out by SMTP.
  if (is_list != 0 && (run.message_name.find("-M") != std::string::npos ||
                       run.message_name.find("-m") != std::string::npos)) {
    return false;
  }
  const std::string server_save = rcp.mServer, server_ip_save = rcp.mServerIP;
  const LocalOutcome outcome =
      steps.local->SendLocalMail(run.name_servers, run.queue, rcp, run.claimed.envelope_name, run.index);
  rcp.mServer = server_save;
  rcp.mServerIP = server_ip_save;
  platform::CrashPoint("deliver-after-local");
  if (outcome == LocalOutcome::kDone) {
    outlocallog(rcp);
  } else {
    // A mailbox copy that failed is a temporary failure, never a "sent" line.
    AppendListLine(rcp.mNGList, rcp.mTo);
    AfterFailure(run, domain, 451);
  }
  return true;
}

// The remote path: the SMTP client, which may take further recipients of
// the same transaction and leave the next unprocessed one pending.
void DeliverRemotely(MessageRun& run, const std::string& domain) {
  RcpInfo& rcp = run.rcp;
  rcp.mReadResult = false;
  const int result = Steps().remote->SendGlbalMail(rcp);
  platform::CrashPoint("deliver-after-remote");
  run.pending = rcp.mReadResult;
  if (rcp.mOKCount != 0) outlog(rcp);
  rcp.mOKCount = 0;
  if (result == 1) {
    VerboseTrace(" Messages %s send.\n", rcp.mMSG.c_str());
    return;
  }
  // The unit and the report belong to this transaction's domain; the line
  // the SMTP client read ahead stays pending.
  const std::string next_to = rcp.mTo, next_domain = rcp.mDomain;
  rcp.mDomain = domain;
  AfterFailure(run, domain, result);
  rcp.mTo = next_to;
  rcp.mDomain = next_domain;
  VerboseTrace(" Messages %s not send.\n", rcp.mMSG.c_str());
}

// After the loop: the lists go; then the message and its claim, or, when
// recipients are kept, a new envelope with just them replaces the claim.
// True when recipients stay queued.
bool FinishMessage(MessageRun& run, int type) {
  RcpInfo& rcp = run.rcp;
  run.reader.Close();
  rcp.mRcpStream = nullptr;
  platform::CrashPoint("deliver-before-cleanup");

  // The lists exist only where a recipient was deferred or sent by SMTP,
  // or where the queue's listing showed them: then a look first, so no
  // removal fails in the queue folder.
  if (run.claimed.paths.lists_listed || ListWritesOfThisThread() != run.list_writes) {
    if (PathExists(rcp.mNGList)) DeleteTraced(rcp.mNGList, type);
    if (PathExists(rcp.mOKList)) DeleteTraced(rcp.mOKList, type);
  }
  if (!run.keep.empty()) {
    // The envelope that replaces the claim leaves out the recipients
    // delivered: their copies must be on disk first.
    FlushFolders(rcp.mUnflushedFolders);
    rcp.mUnflushedFolders.clear();
    common::EnvelopeFile rest;
    rest.message_id_line = run.line1;
    rest.return_path_line = run.line2;
    rest.recipients = run.keep;
    const std::string envelope = run.queue + common::EnvelopeFileName(run.claimed.paths.name);
    if (common::PublishEnvelope(envelope, rest)) {
      DeleteTraced(rcp.mRcpCP, type);
    } else {
      X_MoveFile(rcp.mRcpCP, envelope);
    }
    return true;
  }
  if (run.batch != nullptr) {
    run.batch->Add(rcp.mMSG, rcp.mRcpCP, std::move(run.claimed.owner), std::move(rcp.mUnflushedFolders));
    rcp.mUnflushedFolders.clear();
    return false;
  }
  DeleteTraced(rcp.mMSG, type);
  platform::CrashPoint("cleanup-after-message");
  DeleteTraced(rcp.mRcpCP, type);
  return false;
}

}  // namespace

bool DeliverMessage(const std::string& name_servers, const std::string& queue, int type,
                    ClaimedMessage& claimed, RcpInfo& rcp, DeliveredBatch* batch) {
  MessageRun run(name_servers, queue, claimed, rcp);
  run.batch = batch;
  rcp.mDeferFolderFlush = batch != nullptr;
  if (!OpenClaimedEnvelope(run)) return false;
  while (NextRecipient(run)) {
    if (rcp.mTo.empty()) continue;
    const std::string domain = rcp.mDomain;
    switch (DecideAttempt(run, domain)) {
      case Attempt::kDeferred:
        continue;
      case Attempt::kReport:
        ReportUndeliverable(run, domain);
        continue;
      case Attempt::kDeliver:
        break;
    }
    if (!DeliverLocally(run, domain)) DeliverRemotely(run, domain);
  }
  return FinishMessage(run, type);
}

}  // namespace orvel::delivery
