#include "pop3/pop3_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>

#include "platform/files/file_time.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"
#include "pop3/session_tls.h"

namespace orvel::pop3 {

namespace {

ClientContext& Of(common::SessionConnection& c) { return static_cast<ClientContext&>(c); }

common::SessionListenSettings ListenSettings() { return common::ListenSettingsOf(Settings()); }

common::SessionAdmission Admission() {
  const Pop3Settings& s = Settings();
  common::SessionAdmission a = common::AdmissionOf(s);
  // The accept limit holds only with a time-out or the lock-out in force.
  if (s.timeout == 0 && s.ip_lock_out == 0) a.accept_limit = 0;
  a.buffer_size = s.send_data_buffer_size;
  return a;
}

void Log(std::uint32_t tag, std::string_view line) { Pop3Trace(tag, line); }

std::unique_ptr<common::SessionConnection> NewContext() {
  return std::unique_ptr<common::SessionConnection>(new (std::nothrow) ClientContext());
}

bool StartTls(common::SessionConnection& c) { return StartSessionTls(Of(c)); }

bool PrepareGreeting(common::SessionConnection& c, std::string& greeting) {
  ClientContext& ctx = Of(c);
  ctx.time_stamp = MakeTimeStamp(ctx.local_name);
  greeting = Settings().hides_greeting != 0
                 ? "+OK " + ctx.time_stamp + "\r\n"
                 : "+OK " + std::string(kDisplayName) + " " + std::string(kVersionLabel) +
                       " Ready " + ctx.time_stamp + "\r\n";
  return true;
}

std::string Refusal(const common::SessionConnection&) {
  return "-ERR " + std::string(common::kAcceptLimitText) + "\r\n";
}

bool SendGreeting(common::SessionConnection& c, std::string_view greeting) {
  return SendReply(Of(c), greeting) != 0;
}

void RunSession(std::unique_ptr<common::SessionConnection> c) {
  ClientContext& ctx = Of(*c);
  while (get_reply(ctx, true) != 0) {
    if (Pop3Dispatch(ctx) == 0) break;
  }
  CloseClient(ctx);
}

constexpr common::SocketBufferOption kSendBuffer{SO_SNDBUF, "setsockopt error(SO_SNDBUF)",
                                                 "Set Send Buffer size = %d\n"};

const common::SessionProtocol kPop3Protocol = {
    .service_name = kServiceName,
    .certificate_column = common::CertificateColumn::kPop3,
    .buffer = kSendBuffer,
    .trace_accept = true,
    .trace_hidden_check = true,
    .listen_settings = ListenSettings,
    .admission = Admission,
    .log = Log,
    .new_context = NewContext,
    .admit = nullptr,
    .release = nullptr,
    .start_tls = StartTls,
    .prepare_greeting = PrepareGreeting,
    .refusal = Refusal,
    .send_greeting = SendGreeting,
    .run_session = RunSession,
};

}  // namespace

common::SessionListener& Pop3Listener() {
  static common::SessionListener* listener = new common::SessionListener(kPop3Protocol);
  return *listener;
}

int Listener() { return Pop3Listener().Listener(); }

std::string MakeTimeStamp(const std::string& host_name) {
  char text[64];
  std::snprintf(text, sizeof text, "<%lu.%lu@", static_cast<unsigned long>(::getpid()),
                static_cast<unsigned long>(platform::FileTimeNow() & 0xFFFFFFFFu));
  return text + host_name + ">";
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
    Pop3Listener().OpenSessions().Leave();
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

}  // namespace orvel::pop3
