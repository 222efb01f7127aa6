#include "receiver/smtp_listener.h"

#include <sys/socket.h>

#include <new>
#include <string>

#include "common/queue_sync.h"
#include "common/receive_log.h"
#include "common/rfc822_date.h"
#include "common/service_state.h"
#include "common/spool_names.h"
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

ClientContext& Of(common::SessionConnection& c) { return static_cast<ClientContext&>(c); }

std::string StampPrefix(const ClientContext& ctx) {
  return "[" + common::LogTimeStamp(LocalTimeNow()) + "], (" + ctx.local_name + "), ";
}

common::SessionListenSettings ListenSettings() { return common::ListenSettingsOf(Settings()); }

common::SessionAdmission Admission() {
  const ReceiverSettings& s = Settings();
  common::SessionAdmission a = common::AdmissionOf(s);
  a.buffer_size = s.recv_data_buffer_size;
  a.keep_dotted_own_name = s.listen_addr_pri == 0;
  return a;
}

void Log(std::uint32_t tag, std::string_view line) { common::WriteReceiveLog(tag, line); }

std::unique_ptr<common::SessionConnection> NewContext() {
  return std::unique_ptr<common::SessionConnection>(new (std::nothrow) ClientContext());
}

// The milter filters of the connection, opened and told of the client.
bool AdmitSmtp(common::SessionConnection& c) {
  ClientContext& ctx = Of(c);
  ctx.client_host_name = ctx.client_address_text;
  if (Settings().milter == 0) return true;
  if (MilterOpen(ctx) == 0) return false;
  if (MilterConnect(ctx) == 0) {
    MilterClose(ctx);
    return false;
  }
  return true;
}

void ReleaseSmtp(common::SessionConnection& c) {
  if (Settings().milter != 0) MilterClose(Of(c));
}

bool StartTls(common::SessionConnection& c) { return StartSessionTls(Of(c)); }

// The acceptlog connection line, the reverse-DNS and blocklist checks, the
// greeting and the queue throttle.
bool PrepareGreeting(common::SessionConnection& c, std::string& greeting) {
  ClientContext& ctx = Of(c);
  const ReceiverSettings& s = Settings();
  ctx.date_text = common::MakeRfc822Date(&ctx.session_time);
  common::DebugPrint("* Client IP [%s] TIME [%s]\n", ctx.client_address_text.c_str(),
                     ctx.date_text.c_str());
  AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                  StampPrefix(ctx) + "[" + ctx.client_address_text + "]:" +
                      std::to_string(ctx.local_port) + (ctx.connection.tls() ? " SSL" : "") +
                      ", Client accept now.",
                  kEventAcceptLine);

  if (s.confirm_revers_dns != 0 &&
      IsPassDbAddress(ctx.client_address_text, s.program_folder) == 0 &&
      !HasReverseName(ctx.client_address_text, s.dns_servers)) {
    AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                    StampPrefix(ctx) + ctx.client_host_name + "[" + ctx.client_address_text +
                        "], \"Revers DNS\" was failed.,<B0000000000>,abort",
                    kEventReverseDnsLine);
    common::DebugPrint("\"Revers DNS\" was failed. (%s)\n", ctx.client_address_text.c_str());
    return false;
  }
  const std::vector<std::string> zones = LoadOrdbZones(s.program_folder);
  if (!zones.empty() &&
      Query_ORDB(ctx.client_address_text, zones, s.program_folder, s.dns_servers) != 0) {
    AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                    StampPrefix(ctx) + ctx.client_host_name + "[" + ctx.client_address_text +
                        "], It was in the ORDB IP.,<B0000000000>,abort",
                    kEventBlocklistLine);
    common::DebugPrint("It was in the ORDB IP. (%s)\n", ctx.client_address_text.c_str());
    return false;
  }

  if (s.hides_greeting != 0) {
    greeting = "220 " + ctx.local_name + "\r\n";
  } else {
    greeting = "220 " + ctx.local_name + " " + std::string(kDisplayName) + " " +
               std::string(kVersionLabel) + " " + ctx.date_text + "\r\n";
  }
  common::WaitQueueSync(s.mailbox, &common::ServiceStopFlag(),
                        [](std::string_view reason) { WakeDeliveryAgent(reason); });
  return true;
}

std::string Refusal(const common::SessionConnection& ctx) {
  return "421 4.7.0 " + ctx.local_name + " " + std::string(common::kAcceptLimitText) + "\r\n";
}

bool SendGreeting(common::SessionConnection& c, std::string_view greeting) {
  ClientContext& ctx = Of(c);
  if (!ctx.connection.Send(greeting)) {
    common::WriteReceiveLog(ctx.tag, "send() SOCKET_ERROR");
    return false;
  }
  common::WriteReceiveLog(ctx.tag, LogText(greeting));
  common::DebugPrint("[%08x] START[%08x]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()));
  return true;
}

void RunSession(std::unique_ptr<common::SessionConnection> c) {
  std::unique_ptr<ClientContext> ctx(static_cast<ClientContext*>(c.release()));
  while (get_reply(*ctx, 1) != 0) {
    if (SMTPDispatch(*ctx) == 0) break;
  }
  CloseClient(std::move(ctx));
}

constexpr common::SocketBufferOption kReceiveBuffer{SO_RCVBUF, "setsockopt error(SO_RCVBUF)",
                                                    "Set Recv Buffer size = %d\n"};

const common::SessionProtocol kSmtpProtocol = {
    .service_name = kServiceName,
    .certificate_column = common::CertificateColumn::kReceiver,
    .buffer = kReceiveBuffer,
    .trace_accept = false,
    .trace_hidden_check = false,
    .listen_settings = ListenSettings,
    .admission = Admission,
    .log = Log,
    .new_context = NewContext,
    .admit = AdmitSmtp,
    .release = ReleaseSmtp,
    .start_tls = StartTls,
    .prepare_greeting = PrepareGreeting,
    .refusal = Refusal,
    .send_greeting = SendGreeting,
    .run_session = RunSession,
};

}  // namespace

common::SessionListener& SmtpListener() {
  static common::SessionListener* listener = new common::SessionListener(kSmtpProtocol);
  return *listener;
}

int Listener() { return SmtpListener().Listener(); }

void CloseClient(std::unique_ptr<ClientContext> ctx) {
  if (!ctx) {
    common::DebugPrint("CloseClient lpClientContext = Null!!\n");
    return;
  }
  common::WriteReceiveLog(ctx->tag, "CloseClient Started.:SOCKET.C");
  common::DebugPrint("[%08x]CloseClient Started\n", ctx->tag);
  if (Settings().milter != 0) MilterClose(*ctx);
  if (ctx->connection.open()) {
    common::DebugPrint("[%08x] lpClientContext->Socket = %08x\n", ctx->tag,
                       static_cast<unsigned>(ctx->connection.fd()));
    ctx->connection.CloseGracefully();
    common::WriteReceiveLog(ctx->tag, "closesocket():SOCKET.C");
  }
  DeleteWorkFile(ctx->temp_rcp_path);
  DeleteWorkFile(ctx->temp_msg_path);
  if (!ctx->acceptlog_file.empty()) {
    common::DebugPrint("[%08x] AcceptLog\n", ctx->tag);
    AppendAcceptLog(ctx->acceptlog_file,
                    ctx->acceptlog_line + ",<" + common::MessageName(ctx->msg_number) + ">," +
                        (ctx->accepted ? "ok" : "abort"),
                    kEventSessionLine);
  }
  const bool counted = ctx->counted;
  ctx.reset();
  if (counted) SmtpListener().OpenSessions().Leave();
}

}  // namespace orvel::receiver
