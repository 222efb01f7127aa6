#include "pop3/pop3_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/certificate_by_ip.h"
#include "common/local_host_name.h"
#include "common/lockout_list.h"
#include "common/service_frame.h"
#include "common/service_state.h"
#include "common/socket_options.h"
#include "platform/files/file_time.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"
#include "pop3/session_tls.h"

namespace orvel::pop3 {

namespace {

constexpr const char* kLimitText = "exceeds an accepting limit.";
constexpr common::SocketBufferOption kSendBuffer{SO_SNDBUF, "setsockopt error(SO_SNDBUF)",
                                                 "Set Send Buffer size = %d\n"};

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

const char* PollErrorName(int error) {
  switch (error) {
    case EINTR: return "WSAEINTR";
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case ENOMEM: return "WSAENOBUFS";
    default: return "WSA OTHER";
  }
}

// Takes the session's place when the admission rule lets it in.
bool Admit(ClientContext& ctx) {
  const Pop3Settings& s = Settings();
  const bool count_connection = s.ip_lock_out != 0;
  const bool limit_applies =
      (s.timeout != 0 && s.accept_limit != 0) || (s.ip_lock_out != 0 && s.accept_limit != 0);
  if (count_connection) {
    common::CountLockout(s.lockout, ctx.client_address_text, common::IpLockFolder(s.lockout), 1);
  }
  if (s.ip_lock_out != 0 && common::HiddenMyIP(s.lockout, ctx.client_address_text, 2) != 0)
    return false;
  // The count and the limit are one step, so clients arriving together
  // cannot all pass.
  return OpenSessions().TryEnter(limit_applies ? s.accept_limit : 0);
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

std::string MakeTimeStamp(const std::string& host_name) {
  char text[64];
  std::snprintf(text, sizeof text, "<%lu.%lu@", static_cast<unsigned long>(::getpid()),
                static_cast<unsigned long>(platform::FileTimeNow() & 0xFFFFFFFFu));
  return text + host_name + ">";
}

std::unique_ptr<ClientContext> AdmitConnection(common::AcceptedConnection&& accepted) {
  const Pop3Settings& s = Settings();
  std::unique_ptr<ClientContext> ctx(new (std::nothrow) ClientContext());
  if (!ctx) {
    ::close(accepted.fd);
    common::DebugPrint("CLIENT_CONTEXT alloc error\n");
    return nullptr;
  }
  ctx->connection.Attach(accepted.fd);
  accepted.fd = -1;
  ctx->tag = NextTag();
  ctx->local_address = accepted.local;
  ctx->listen_spec = accepted.spec;
  ctx->local_port = common::AddressPort(accepted.local);
  ctx->local_address_text = common::AddressText(accepted.local);
  ctx->host_name = OwnHostName();

  Pop3Trace(ctx->tag, "Start HiddenMyIP()");
  if (common::HiddenMyIP(s.lockout, ctx->local_address_text, 0) != 0) {
    ctx->connection.Close();
    return nullptr;
  }
  Pop3Trace(ctx->tag, "End HiddenMyIP()");
  const std::string reverse = common::ReverseNameOf(ctx->local_address_text);
  if (reverse.find('.') != std::string::npos) ctx->host_name = reverse;
  ctx->client_address_text = common::AddressText(accepted.peer);
  if (ctx->client_address_text.empty()) {
    ctx->connection.Close();
    return nullptr;
  }
  if (common::HiddenMyIP(s.lockout, ctx->client_address_text, 1) != 0) {
    Pop3Trace(ctx->tag, "reject address = [" + ctx->client_address_text + "]");
    ctx->connection.Close();
    return nullptr;
  }
  ctx->cert_by_address =
      common::GetCertificateByIP(ctx->local_address_text, common::CertificateColumn::kPop3,
                                 ctx->cert_file, ctx->key_file, s.program_folder);

  const int fd = ctx->connection.fd();
  common::SetSessionTimeouts(fd, s.send_data_timeout, s.timeout);
  if (!common::SetSessionBuffer(fd, kSendBuffer, s.send_data_buffer_size)) {
    ctx->connection.Close();
    return nullptr;
  }
  return ctx;
}

void ClientThread(std::unique_ptr<ClientContext> ctx) {
  const Pop3Settings& s = Settings();
  if (ctx->listen_spec != nullptr && ctx->listen_spec->implicit_tls) {
    if (!StartSessionTls(*ctx)) {
      ctx->connection.Close();
      return;
    }
  }
  ctx->time_stamp = MakeTimeStamp(ctx->host_name);
  const std::string greeting =
      s.hides_greeting != 0
          ? "+OK " + ctx->time_stamp + "\r\n"
          : "+OK " + std::string(kDisplayName) + " " + std::string(kVersionLabel) + " Ready " +
                ctx->time_stamp + "\r\n";

  if (!Admit(*ctx)) {
    common::DebugPrint("exceeds an accepting limit. count=(%ld)\n",
                       static_cast<long>(OpenSessions().count()));
    ctx->connection.Send(std::string("-ERR ") + kLimitText + "\r\n");
    ctx->connection.CloseGracefully(1000);
    return;
  }
  ctx->counted = true;
  if (SendReply(*ctx, greeting) == 0) {
    ctx->connection.Close();
    OpenSessions().Leave();
    return;
  }
  while (get_reply(*ctx, true) != 0) {
    if (Pop3Dispatch(*ctx) == 0) break;
  }
  CloseClient(*ctx);
}

void CloseClient(ClientContext& ctx) {
  Pop3Trace(ctx.tag, "CloseClient Started.:SOCKET.C");
  if (ctx.connection.open()) {
    if (ctx.quit_given) {
      ctx.connection.CloseGracefully();
    } else {
      ctx.connection.Close();
    }
    Pop3Trace(ctx.tag, "closesocket():SOCKET.C");
  }
  ctx.input.assign(ctx.input.size(), '\0');
  ReleaseMailbox(ctx);
  if (ctx.counted) {
    ctx.counted = false;
    OpenSessions().Leave();
  }
}

void ReleaseMailbox(ClientContext& ctx) {
  if (ctx.directory) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(ctx.directory->base_dir) / "Top.dat", ec);
    std::filesystem::remove(std::filesystem::path(ctx.directory->base_dir) / "Enc.dat", ec);
    // Marked messages were deleted at QUIT; without QUIT nothing is.
    ctx.directory.reset();
  }
  if (ctx.lock.held()) {
    ctx.lock.Release();
    Pop3Trace(ctx.tag, "Return UnLockMailDirectory().");
  }
}

int Listener() {
  const Pop3Settings& s = Settings();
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
    Pop3Trace(0, error);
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
    Pop3Trace(0, "start accept()");
    std::unique_ptr<ClientContext> ctx = AdmitConnection(std::move(accepted));
    if (!ctx) return;
    try {
      std::thread(ClientThread, std::move(ctx)).detach();
    } catch (const std::system_error& e) {
      const int code = e.code().value();
      const char* format = code == EAGAIN   ? "Start Thread() ERROR EAGAIN=%d"
                           : code == ENOMEM ? "Start Thread() ERROR ENOMEM=%d"
                           : code == EINVAL ? "Start Thread() ERROR EINVAL=%d"
                                            : "Start Thread() ERROR CODE=%d";
      char text[64];
      std::snprintf(text, sizeof text, format, code);
      Pop3Trace(0, text);
    }
  };
  auto on_accept_error = [](int error) {
    common::DebugPrint("accept() failed (%d)\n", error);
  };
  int poll_errno = 0;
  const common::NetListener::RunEnd end =
      listener.Run(on_accept, on_accept_error, common::ServiceStopFlag(), -1, 500, &poll_errno);
  if (end == common::NetListener::RunEnd::kStopped) {
    common::DebugPrint("Service terminating.(%08x)(%08x)\n", 0u,
                       static_cast<unsigned>(OpenSessions().count()));
    return 0;
  }
  const std::string text = std::string("select() failed. error = ") + PollErrorName(poll_errno);
  common::ReportEventLog(text, 100, kServiceName, platform::EventType::kWarning);
  Pop3Trace(0, text);
  return 1;
}

}  // namespace orvel::pop3
