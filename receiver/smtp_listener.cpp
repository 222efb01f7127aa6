/*
 * Gives the common session listener its SMTP steps as static functions and ends the sessions.
 * Admit opens the milter filters and sets the host name that the turn-away log lines print, so it
 * has to run before PrepareGreeting. PrepareGreeting logs and checks the client and builds the
 * banner, which SendGreeting sends. RunSession then owns the context, loops over the commands and
 * hands it to CloseClient, which destroys it and takes the client out of the session count.
 */
#include "receiver/smtp_listener.h"

#include <sys/socket.h>

#include <string>
#include <vector>

#include "common/mailtext/rfc822_date.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "common/spool/queue_sync.h"
#include "common/spool/spool_names.h"
#include "receiver/accept_log.h"
#include "receiver/connection_checks.h"
#include "receiver/delivery_wakeup.h"
#include "receiver/milter_client.h"
#include "receiver/receiver_settings.h"
#include "receiver/session_tls.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

namespace {

// Common start of the acceptlog lines written here, such as "[stamp], (name), ", with the local
// time at the moment of the call.
std::string StampPrefix(const ClientContext& ctx) {
  return "[" + common::LogTimeStamp(LocalTimeNow()) + "], (" + ctx.local_name + "), ";
}

// The SMTP side of the common session listener.
struct SmtpSessions {
  using Context = ClientContext;
  static constexpr std::string_view kServiceName = receiver::kServiceName;
  static constexpr common::CertificateColumn kCertificateColumn = common::CertificateColumn::kReceiver;
  static constexpr common::SocketBufferOption kBuffer{SO_RCVBUF, "setsockopt error(SO_RCVBUF)",
                                                      "Set Recv Buffer size = %d\n"};

  static common::SessionListenSettings ListenSettings() { return common::ListenSettingsOf(Settings()); }

  static common::SessionAdmission Admission() {
    const ReceiverSettings& s = Settings();
    common::SessionAdmission a = common::AdmissionOf(s);
    // The size that goes with the SO_RCVBUF option named in kBuffer.
    a.buffer_size = s.recv_data_buffer_size;
    a.keep_dotted_own_name = s.listen_addr_pri == 0;
    return a;
  }

  static void Log(std::uint32_t tag, std::string_view line) { common::WriteReceiveLog(tag, line); }

  // The milter filters of the connection, opened and told of the client.
  static bool Admit(ClientContext& ctx) {
    // The address text stands in as the host name, and is set before the milter test so that it is
    // there without filters too.
    ctx.client_host_name = ctx.client_address_text;
    if (Settings().milter == 0) return true;
    if (MilterOpen(ctx) == 0) return false;
    // The filters are already open at this point, so a refused connect closes them before the
    // client is rejected.
    if (MilterConnect(ctx) == 0) {
      MilterClose(ctx);
      return false;
    }
    return true;
  }

  static void Release(ClientContext& ctx) {
    if (Settings().milter != 0) MilterClose(ctx);
  }

  static bool StartTls(ClientContext& ctx) { return StartSessionTls(ctx); }

  // The acceptlog connection line, the reverse-DNS and blocklist checks,
  // the greeting and the queue throttle.
  static bool PrepareGreeting(ClientContext& ctx, std::string& greeting) {
    const ReceiverSettings& s = Settings();
    // Made first because both the debug line and the long form of the greeting use it.
    ctx.date_text = common::MakeRfc822Date(&ctx.session_time);
    common::DebugPrint("* Client IP [%s] TIME [%s]\n", ctx.client_address_text.c_str(),
                       ctx.date_text.c_str());
    // Written before the checks, so a client that is turned away leaves two lines: this one and
    // the one from TurnAway.
    AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                    StampPrefix(ctx) + "[" + ctx.client_address_text + "]:" + std::to_string(ctx.local_port) +
                        (ctx.connection.tls() ? " SSL" : "") + ", Client accept now.",
                    kEventAcceptLine);
    if (!PassesClientChecks(ctx)) return false;
    // The short form names only the host; the long one adds the product name, the version and the
    // date.
    if (s.hides_greeting != 0) {
      greeting = "220 " + ctx.local_name + "\r\n";
    } else {
      greeting = "220 " + ctx.local_name + " " + std::string(kDisplayName) + " " +
                 std::string(kVersionLabel) + " " + ctx.date_text + "\r\n";
    }
    // Waits before the greeting is handed back, so a busy queue holds the client up before its
    // first command. The stop flag is passed along for a service shutdown during the wait, and the
    // callback lets the wait wake the delivery agent.
    common::WaitQueueSync(s.mailbox, &common::ServiceStopFlag(),
                          [](std::string_view reason) { WakeDeliveryAgent(reason); });
    return true;
  }

  // The reverse-DNS check and the blocklists; false when the client is
  // turned away (its acceptlog line written).
  static bool PassesClientChecks(const ClientContext& ctx) {
    const ReceiverSettings& s = Settings();
    // The tests run from cheap to costly: the DNS query is made only when the setting is on and
    // the address is not in the pass list. A pass-list entry skips this check alone; the blocklist
    // step below still runs.
    if (s.confirm_revers_dns != 0 && IsPassDbAddress(ctx.client_address_text, s.program_folder) == 0 &&
        !HasReverseName(ctx.client_address_text, s.dns_servers)) {
      TurnAway(ctx, "\"Revers DNS\" was failed.", kEventReverseDnsLine);
      return false;
    }
    const std::vector<std::string> zones = LoadOrdbZones(s.program_folder);
    // Without zones there is nothing to ask, so the query is skipped and the client passes.
    if (!zones.empty() && Query_ORDB(ctx.client_address_text, zones, s.program_folder, s.dns_servers) != 0) {
      TurnAway(ctx, "It was in the ORDB IP.", kEventBlocklistLine);
      return false;
    }
    return true;
  }

  // The acceptlog line and the debug line of a client turned away.
  static void TurnAway(const ClientContext& ctx, const std::string& why, std::uint32_t event) {
    AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                    StampPrefix(ctx) + ctx.client_host_name + "[" + ctx.client_address_text + "], " + why +
                        ",<B0000000000>,abort",
                    event);
    common::DebugPrint("%s (%s)\n", why.c_str(), ctx.client_address_text.c_str());
  }

  // Only builds the text; sending it is left to the caller.
  static std::string Refusal(const ClientContext& ctx) {
    return "421 4.7.0 " + ctx.local_name + " " + std::string(common::kAcceptLimitText) + "\r\n";
  }

  static bool SendGreeting(ClientContext& ctx, std::string_view greeting) {
    // A failed send is logged and reported as false, and the greeting is then not logged as sent.
    if (!ctx.connection.Send(greeting)) {
      common::WriteReceiveLog(ctx.tag, "send() SOCKET_ERROR");
      return false;
    }
    common::WriteReceiveLog(ctx.tag, LogText(greeting));
    common::DebugPrint("[%08x] START[%08x]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()));
    return true;
  }

  static void RunSession(std::unique_ptr<ClientContext> ctx) {
    // A 0 from either call ends the loop, and both ways lead to CloseClient, so the cleanup is the
    // same for a lost client and a finished session.
    while (get_reply(*ctx, 1) != 0) {
      if (SMTPDispatch(*ctx) == 0) break;
    }
    CloseClient(std::move(ctx));
  }
};

}  // namespace

// Created on the first call and never deleted, so sessions that end during process exit can still
// reach the count through it.
common::SessionListener& SmtpListener() {
  static common::SessionListener* listener =
      new common::SessionListener(common::SessionProtocolFor<SmtpSessions>());
  return *listener;
}

int Listener() { return SmtpListener().Listener(); }

// Takes over the context and destroys it, so the caller must not use it afterwards. A null context
// is only noted in the debug output, and no count changes.
void CloseClient(std::unique_ptr<ClientContext> ctx) {
  if (!ctx) {
    common::DebugPrint("CloseClient lpClientContext = Null!!\n");
    return;
  }
  common::WriteReceiveLog(ctx->tag, "CloseClient Started.:SOCKET.C");
  common::DebugPrint("[%08x]CloseClient Started\n", ctx->tag);
  if (Settings().milter != 0) MilterClose(*ctx);
  // A connection that is already closed skips this block; the files, the log line and the count
  // below are still dealt with.
  if (ctx->connection.open()) {
    common::DebugPrint("[%08x] lpClientContext->Socket = %08x\n", ctx->tag,
                       static_cast<unsigned>(ctx->connection.fd()));
    ctx->connection.CloseGracefully();
    common::WriteReceiveLog(ctx->tag, "closesocket():SOCKET.C");
  }
  RemoveSessionFile(ctx->work.rcp, ctx->temp_rcp_path);
  RemoveSessionFile(ctx->work.msg, ctx->temp_msg_path);
  // An empty file name means there is no session line to write. Otherwise the prepared line gets
  // the message name and the outcome, ending as in ",<name>,ok" or ",<name>,abort".
  if (!ctx->acceptlog_file.empty()) {
    common::DebugPrint("[%08x] AcceptLog\n", ctx->tag);
    AppendAcceptLog(ctx->acceptlog_file,
                    ctx->acceptlog_line + ",<" + common::MessageName(ctx->msg_number) + ">," +
                        (ctx->accepted ? "ok" : "abort"),
                    kEventSessionLine);
  }
  // Both values are taken out before the reset, since the context is gone after it. The client
  // leaves the count last, when the context has been released, and only if it was counted, so the
  // count is not lowered for a session that never raised it.
  const bool counted = ctx->counted;
  const std::string client_address = std::move(ctx->client_address_text);
  ctx.reset();
  if (counted) SmtpListener().OpenSessions().Leave(client_address);
}

}  // namespace orvel::receiver
