#include "receiver/smtp_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/certificate_by_ip.h"
#include "common/local_host_name.h"
#include "common/lockout_list.h"
#include "common/queue_sync.h"
#include "common/receive_log.h"
#include "common/rfc822_date.h"
#include "common/service_frame.h"
#include "common/service_state.h"
#include "common/socket_options.h"
#include "common/spool_names.h"
#include "receiver/accept_log.h"
#include "receiver/connection_checks.h"
#include "receiver/delivery_wakeup.h"
#include "receiver/milter_client.h"
#include "receiver/receiver_settings.h"
#include "receiver/session_tls.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"
#include "receiver/socket_errors.h"

namespace orvel::receiver {

namespace {

constexpr const char* kLimitText = "exceeds an accepting limit.";
constexpr common::SocketBufferOption kReceiveBuffer{SO_RCVBUF, "setsockopt error(SO_RCVBUF)",
                                                    "Set Recv Buffer size = %d\n"};

std::mutex& HostNameMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::string& HostNameValue() {
  static std::string* name = new std::string();
  return *name;
}

std::uint32_t NextTag() {
  static std::atomic<std::uint32_t> next{1};
  return next.fetch_add(1);
}

// Ends a connection that never reached the command loop.
void EndEarly(ClientContext& ctx) {
  if (Settings().milter != 0) MilterClose(ctx);
  ctx.connection.Close();
}

std::string StampPrefix(const ClientContext& ctx) {
  return "[" + common::LogTimeStamp(LocalTimeNow()) + "], (" + ctx.local_name + "), ";
}

// The checks made before a session exists; false when the connection was
// ended (silently, as each check demands).
bool AdmitConnection(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  ctx.local_name = OwnHostName();
  ctx.local_address_text = common::AddressText(ctx.local_address);

  if (common::HiddenMyIP(s.lockout, ctx.local_address_text, 0) != 0) {
    ctx.connection.Close();
    return false;
  }
  const std::string local_reverse = common::ReverseNameOf(ctx.local_address_text);
  if (!local_reverse.empty() &&
      (ctx.local_name.find('.') == std::string::npos || s.listen_addr_pri != 0) &&
      local_reverse.find('.') != std::string::npos) {
    ctx.local_name = local_reverse;
  }
  if (ctx.client_address_text.empty()) {
    common::DebugPrint(ctx.local_address.ss_family == AF_INET6
                           ? "inet_ntop(sinListener6.sin6_addr) = NULL\n"
                           : "inet_ntop(sinListener.sin_addr) = NULL\n");
    ctx.connection.Close();
    return false;
  }
  if (common::HiddenMyIP(s.lockout, ctx.client_address_text, 1) != 0) {
    common::WriteReceiveLog(ctx.tag, "reject address = [" + ctx.client_address_text + "]");
    ctx.connection.Close();
    return false;
  }
  ctx.cert_by_address = common::GetCertificateByIP(
      ctx.local_address_text, common::CertificateColumn::kReceiver, ctx.cert_file, ctx.key_file,
      s.program_folder);
  ctx.client_host_name = ctx.client_address_text;

  const int fd = ctx.connection.fd();
  common::SetSessionTimeouts(fd, s.send_data_timeout, s.timeout);
  if (!common::SetSessionBuffer(fd, kReceiveBuffer, s.recv_data_buffer_size)) {
    ctx.connection.Close();
    return false;
  }
  if (s.milter != 0) {
    if (MilterOpen(ctx) == 0) {
      ctx.connection.Close();
      return false;
    }
    if (MilterConnect(ctx) == 0) {
      EndEarly(ctx);
      return false;
    }
  }
  return true;
}

// Sends the 421 refusal and ends the connection.
void Refuse(ClientContext& ctx) {
  common::DebugPrint("exceeds an accepting limit. count=(%ld)\n",
                     static_cast<long>(OpenSessions().count()));
  ctx.connection.Send("421 4.7.0 " + ctx.local_name + " " + kLimitText + "\r\n");
  if (Settings().milter != 0) MilterClose(ctx);
  ctx.connection.CloseGracefully(1000);
}

}  // namespace

std::string OwnHostName() {
  std::lock_guard<std::mutex> lock(HostNameMutex());
  return HostNameValue();
}

void SetOwnHostName(std::string name) {
  std::lock_guard<std::mutex> lock(HostNameMutex());
  HostNameValue() = std::move(name);
}

common::SessionCounter& OpenSessions() {
  static common::SessionCounter* counter = new common::SessionCounter();
  return *counter;
}

std::unique_ptr<ClientContext> NewClientContext(common::AcceptedConnection&& accepted) {
  std::unique_ptr<ClientContext> ctx(new (std::nothrow) ClientContext());
  if (!ctx) return nullptr;
  ctx->connection.Attach(accepted.fd);
  accepted.fd = -1;
  ctx->tag = NextTag();
  ctx->local_address = accepted.local;
  ctx->listen_spec = accepted.spec;
  ctx->local_port = common::AddressPort(accepted.local);
  ctx->client_address_text = common::AddressText(accepted.peer);
  ctx->disk_ok = true;
  ctx->authenticated = false;
  ctx->auth_mechanism = -1;
  ctx->state = kStateGreeted;
  ctx->first_approval_rule = true;
  return ctx;
}

void ClientThread(std::unique_ptr<ClientContext> ctx) {
  const ReceiverSettings& s = Settings();
  if (!AdmitConnection(*ctx)) return;

  // Implicit TLS: the socket's ListenIP entry asks for it (or UsedSSL
  // without ListenMode).
  if (ctx->listen_spec != nullptr && ctx->listen_spec->implicit_tls) {
    if (!StartSessionTls(*ctx)) {
      EndEarly(*ctx);
      return;
    }
    ctx->tls_active = true;
  }

  ctx->temp_rcp_path.clear();
  ctx->temp_msg_path.clear();
  ctx->date_text = common::MakeRfc822Date(&ctx->session_time);
  common::DebugPrint("* Client IP [%s] TIME [%s]\n", ctx->client_address_text.c_str(),
                     ctx->date_text.c_str());
  AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                  StampPrefix(*ctx) + "[" + ctx->client_address_text + "]:" +
                      std::to_string(ctx->local_port) + (ctx->connection.tls() ? " SSL" : "") +
                      ", Client accept now.",
                  kEventAcceptLine);

  if (s.confirm_revers_dns != 0 &&
      IsPassDbAddress(ctx->client_address_text, s.program_folder) == 0 &&
      !HasReverseName(ctx->client_address_text, s.dns_servers)) {
    AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                    StampPrefix(*ctx) + ctx->client_host_name + "[" + ctx->client_address_text +
                        "], \"Revers DNS\" was failed.,<B0000000000>,abort",
                    kEventReverseDnsLine);
    common::DebugPrint("\"Revers DNS\" was failed. (%s)\n", ctx->client_address_text.c_str());
    EndEarly(*ctx);
    return;
  }
  const std::vector<std::string> zones = LoadOrdbZones(s.program_folder);
  if (!zones.empty() &&
      Query_ORDB(ctx->client_address_text, zones, s.program_folder, s.dns_servers) != 0) {
    AppendAcceptLog(AcceptLogPath(LocalTimeNow()),
                    StampPrefix(*ctx) + ctx->client_host_name + "[" + ctx->client_address_text +
                        "], It was in the ORDB IP.,<B0000000000>,abort",
                    kEventBlocklistLine);
    common::DebugPrint("It was in the ORDB IP. (%s)\n", ctx->client_address_text.c_str());
    EndEarly(*ctx);
    return;
  }

  std::string greeting;
  if (s.hides_greeting != 0) {
    greeting = "220 " + ctx->local_name + "\r\n";
  } else {
    greeting = "220 " + ctx->local_name + " " + std::string(kDisplayName) + " " +
               std::string(kVersionLabel) + " " + ctx->date_text + "\r\n";
  }

  common::WaitQueueSync(s.mailbox, &common::ServiceStopFlag(),
                        [](std::string_view reason) { WakeDeliveryAgent(reason); });
  common::DebugPrint("nAcceptCount(%d) vs nAcceptLimit(%d)\n",
                     static_cast<int>(OpenSessions().count()), static_cast<int>(s.accept_limit));

  // The limit and the lock-out are decided in one step with taking the
  // session's place, so that clients arriving together cannot all pass.
  if (s.ip_lock_out != 0) {
    common::CountLockout(s.lockout, ctx->client_address_text, common::IpLockFolder(s.lockout), 1);
  }
  const bool locked_out =
      s.ip_lock_out != 0 && common::HiddenMyIP(s.lockout, ctx->client_address_text, 2) != 0;
  if (locked_out || !OpenSessions().TryEnter(s.accept_limit)) {
    Refuse(*ctx);
    return;
  }
  ctx->counted = true;

  if (!ctx->connection.Send(greeting)) {
    common::WriteReceiveLog(ctx->tag, "send() SOCKET_ERROR");
    EndEarly(*ctx);
    OpenSessions().Leave();
    return;
  }
  common::WriteReceiveLog(ctx->tag, LogText(greeting));
  common::DebugPrint("[%08x] START[%08x]\n", ctx->tag,
                     static_cast<unsigned>(ctx->connection.fd()));

  while (get_reply(*ctx, 1) != 0) {
    if (SMTPDispatch(*ctx) == 0) break;
  }
  CloseClient(std::move(ctx));
}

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
  if (counted) OpenSessions().Leave();
}

int Listener() {
  const ReceiverSettings& s = Settings();
  const std::vector<common::ListenSocketSpec> specs = common::ListenSocketsFor(
      s.listen_mode, s.listen_ip, s.address_family, s.port_no, s.used_ssl != 0);
  common::NetListener listener;
  std::string error;
  if (specs.empty()) {
    common::DebugPrint("no listen address\n");
    return 0;
  }
  if (!listener.Open(specs, &error)) {
    common::DebugPrint("%s\n", error.c_str());
    return 0;
  }

  std::string own;
  common::GetLocalHostName(s.host_name, s.address_family, own);
  if (own.find('.') == std::string::npos && !s.domain_names_are_local.empty()) {
    own += "." + s.domain_names_are_local.front();
  }
  SetOwnHostName(own);
  common::DebugPrint("host.domain=[%s]\n", own.c_str());

  auto on_accept = [](common::AcceptedConnection&& accepted) {
    const int fd = accepted.fd;
    std::unique_ptr<ClientContext> ctx = NewClientContext(std::move(accepted));
    if (!ctx) {
      ::close(fd);
      common::DebugPrint("CLIENT_CONTEXT alloc error\n");
      return;
    }
    try {
      std::thread(ClientThread, std::move(ctx)).detach();
    } catch (const std::system_error& e) {
      // The context went with the failed thread's arguments, and the
      // connection with it.
      const int code = e.code().value();
      const char* format = code == EAGAIN   ? "Start Thread() ERROR EAGAIN=%d"
                           : code == ENOMEM ? "Start Thread() ERROR ENOMEM=%d"
                           : code == EINVAL ? "Start Thread() ERROR EINVAL=%d"
                                            : "Start Thread() ERROR CODE=%d";
      char text[64];
      std::snprintf(text, sizeof text, format, code);
      common::WriteReceiveLog(0, text);
    }
  };
  auto on_accept_error = [](int error) {
    const char* name = SocketErrorName(error);
    common::DebugPrint("%s\n", name != nullptr ? name : "UNKNOWN CODE");
    common::DebugPrint("accept invalid socket\n");
  };
  int poll_errno = 0;
  const common::NetListener::RunEnd end =
      listener.Run(on_accept, on_accept_error, common::ServiceStopFlag(), -1, 500, &poll_errno);
  if (end == common::NetListener::RunEnd::kStopped) {
    common::DebugPrint("Service terminating.(%08x)(%08x)\n", 0u,
                       static_cast<unsigned>(OpenSessions().count()));
    return 0;
  }
  const std::string text = std::string("select() failed. error = ") + WaitErrorName(poll_errno);
  common::ReportEventLog(text, 100, kServiceName, platform::EventType::kWarning);
  common::WriteReceiveLog(0, text);
  return 1;
}

}  // namespace orvel::receiver
