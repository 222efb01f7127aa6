/*
 * Supplies the POP3 hooks that the common session listener is built from: settings, admission, TLS
 * start, greeting, refusal and the session loop. A session reads a line, dispatches it and repeats
 * until either step returns 0. It then goes through CloseClient, which closes the connection,
 * releases the mailbox and gives back the session's place in the count. The time stamp made for
 * the greeting stays in the session context, because the APOP check needs the same string later.
 */
#include "pop3/pop3_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/files/file_time.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"
#include "pop3/session_tls.h"

namespace orvel::pop3 {

namespace {

// The POP3 side of the common session listener.
struct Pop3Sessions {
  using Context = ClientContext;
  static constexpr std::string_view kServiceName = pop3::kServiceName;
  static constexpr common::CertificateColumn kCertificateColumn = common::CertificateColumn::kPop3;
  static constexpr common::SocketBufferOption kBuffer{SO_SNDBUF, "setsockopt error(SO_SNDBUF)",
                                                      "Set Send Buffer size = %d\n"};
  static constexpr bool kTraceAccept = true;
  static constexpr bool kTraceHiddenCheck = true;

  static common::SessionListenSettings ListenSettings() { return common::ListenSettingsOf(Settings()); }

  static common::SessionAdmission Admission() {
    const Pop3Settings& s = Settings();
    // A copy is adjusted here, so the process-wide settings keep the configured limit. With an
    // accept limit of 100 and both the time-out and the lock-out at 0, the listener is handed 0.
    common::SessionAdmission a = common::AdmissionOf(s);
    // The accept limit holds only with a time-out or the lock-out in force.
    if (s.timeout == 0 && s.ip_lock_out == 0) a.accept_limit = 0;
    a.buffer_size = s.send_data_buffer_size;
    return a;
  }

  static void Log(std::uint32_t tag, std::string_view line) { Pop3Trace(tag, line); }

  static bool StartTls(ClientContext& ctx) { return StartSessionTls(ctx); }

  // The greeting carries the APOP time stamp.
  static bool PrepareGreeting(ClientContext& ctx, std::string& greeting) {
    // Must be stored before the greeting is built: Pop3Apop checks the client's digest against
    // ctx.time_stamp, so a greeting with another stamp would make the digests differ.
    ctx.time_stamp = MakeTimeStamp(ctx.local_name);
    // Hiding the greeting drops only the product name and version; the stamp stays in both forms,
    // since APOP clients compute their digest from it.
    greeting = Settings().hides_greeting != 0
                   ? "+OK " + ctx.time_stamp + "\r\n"
                   : "+OK " + std::string(kDisplayName) + " " + std::string(kVersionLabel) + " Ready " +
                         ctx.time_stamp + "\r\n";
    return true;
  }

  static std::string Refusal(const ClientContext&) {
    return "-ERR " + std::string(common::kAcceptLimitText) + "\r\n";
  }

  static bool SendGreeting(ClientContext& ctx, std::string_view greeting) {
    return SendReply(ctx, greeting) != 0;
  }

  static void RunSession(std::unique_ptr<ClientContext> ctx) {
    while (get_reply(*ctx, true) != 0) {
      if (Pop3Dispatch(*ctx) == 0) break;
      // Failed logins leave the state at authorization, so the deadline keeps running across
      // repeated attempts.
      if (ctx->state == kStateTransaction) ctx->login_deadline.reset();  // logged in
    }
    // Every way out of the loop ends here, while the context still exists; it is destroyed when
    // this function returns.
    CloseClient(*ctx);
  }
};

}  // namespace

common::SessionListener& Pop3Listener() {
  // Built on the first call and never deleted, so a session ending while the process exits can
  // still reach the count of open sessions.
  static common::SessionListener* listener =
      new common::SessionListener(common::SessionProtocolFor<Pop3Sessions>());
  return *listener;
}

int Listener() { return Pop3Listener().Listener(); }

std::string MakeTimeStamp(const std::string& host_name) {
  char text[64];
  // Both numbers have at most ten digits here, so the prefix fits the buffer; the host name is
  // appended outside it and may be of any length. Process 1234, low time 5678 and host "mx1" give
  // "<1234.5678@mx1>".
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
  // The last input may be a line with a password. Assigning the same size writes zeros over the
  // held bytes, where clear() would only shorten the string.
  ctx.input.assign(ctx.input.size(), '\0');
  ReleaseMailbox(ctx);
  if (ctx.counted) {
    // Cleared before the place is given back, so a second call cannot lower the count twice.
    // Sessions that were never counted skip this.
    ctx.counted = false;
    Pop3Listener().OpenSessions().Leave(ctx.client_address_text);
  }
}

void ReleaseMailbox(ClientContext& ctx) {
  // After QUIT this function runs a second time from CloseClient; the reset listing and the
  // released lock make that call do nothing.
  if (ctx.directory) {
    // With an error code, remove() does not throw, and a work file that was never made is no
    // problem.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(ctx.directory->base_dir) / "Top.dat", ec);
    std::filesystem::remove(std::filesystem::path(ctx.directory->base_dir) / "Enc.dat", ec);
    // Marked messages were deleted at QUIT; without QUIT nothing is.
    ctx.directory.reset();
  }
  // The lock goes last: the work file names are fixed per folder, so removing them after unlocking
  // could delete those of the next session.
  if (ctx.lock.held()) {
    ctx.lock.Release();
    Pop3Trace(ctx.tag, "Return UnLockMailDirectory().");
  }
}

}  // namespace orvel::pop3
