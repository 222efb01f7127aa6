/*
 * Plugs IMAP4 into the common session listener and runs each session from greeting to close.
 * Imap4Sessions supplies the settings, the greeting texts and the session loop, which waits for a
 * command, reads it and hands it to the dispatcher until one of them ends the session. CloseClient
 * then undoes what the session holds: its registration for updates, its connection and its place
 * among the open sessions. The listener object and the login counter are shared by all sessions.
 */
#include "imap4/imap4_listener.h"

#include <sys/socket.h>

#include <atomic>
#include <ctime>

#include "common/net/session_tls.h"
#include "common/service/service_state.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/session_updates.h"

namespace orvel::imap4 {

namespace {

// The IMAP4 side of the common session listener.
struct Imap4Sessions {
  using Context = ClientContext;
  static constexpr std::string_view kServiceName = imap4::kServiceName;
  static constexpr common::CertificateColumn kCertificateColumn = common::CertificateColumn::kImap4;
  static constexpr common::SocketBufferOption kBuffer{SO_SNDBUF, "setsockopt error(SO_SNDBUF)",
                                                      "Set Send Buffer size = %d\n"};
  static constexpr bool kTraceAccept = true;

  static common::SessionListenSettings ListenSettings() { return common::ListenSettingsOf(Settings()); }

  static common::SessionAdmission Admission() {
    const Imap4Settings& s = Settings();
    common::SessionAdmission a = common::AdmissionOf(s);
    // The accept limit holds only with a time-out or the lock-out in force.
    if (s.timeout == 0 && s.ip_lock_out == 0) a.accept_limit = 0;
    a.buffer_size = s.send_data_buffer_size;
    return a;
  }

  static void Log(std::uint32_t tag, std::string_view line) { Imap4Trace(tag, line); }

  static bool StartTls(ClientContext& ctx) { return StartSessionTls(ctx); }

  static bool PrepareGreeting(ClientContext& ctx, std::string& greeting) {
    greeting = Settings().hides_greeting != 0
                   ? std::string("* OK Ready.\r\n")
                   : "* OK " + std::string(kDisplayName) + " " + std::string(kVersionLabel) + " Ready. \r\n";
    ctx.last_activity = std::time(nullptr);
    return true;
  }

  // A greeting that turns the client away is a BYE (RFC 3501).
  static std::string Refusal(const ClientContext&) {
    return "* BYE " + std::string(common::kAcceptLimitText) + "\r\n";
  }

  static bool SendGreeting(ClientContext& ctx, std::string_view greeting) {
    return SendText(ctx, greeting) != 0;
  }

  // The session owns its context, which is freed on return. Every way out of the loop passes
  // through CloseClient.
  static void RunSession(std::unique_ptr<ClientContext> ctx) {
    const Imap4Settings& s = Settings();
    ctx->shared_root = s.shared_root;
    ctx->shared_writable = s.shared_mode != 0;
    common::DebugPrint("[%08x] START[%08x]\n", ctx->tag, static_cast<unsigned>(ctx->connection.fd()));
    for (;;) {
      const int waited = AwaitCommand(*ctx);
      // A stopping service ends the session between two commands: the
      // command in hand is finished and answered first.
      if (waited < 0) {
        SayStopBye(*ctx);
        break;
      }
      // The order matters: a wait that gave 0 ends the session before any read is tried. Neither
      // this exit nor a dispatcher result of 0 sends the stop BYE.
      if (waited == 0 || get_reply(*ctx, true, "DISPATCH") == 0) break;
      if (Imap4Dispatch(*ctx) == 0) break;
      // Until a login succeeds the deadline stays in force, whatever other commands the client
      // sends.
      if (ctx->state != kStateNotAuthenticated) ctx->login_deadline.reset();  // logged in
      // Asked again after each command, so a stop that came while one ran ends the session without
      // another wait.
      if (common::ServiceStopping()) {
        SayStopBye(*ctx);
        break;
      }
    }
    CloseClient(*ctx);
  }
};

std::atomic<std::uint32_t>& LoginCounter() {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}

}  // namespace

// Made at the first call and never destroyed, so a session that ends late in the process's exit
// can still reach it in CloseClient.
common::SessionListener& Imap4Listener() {
  static common::SessionListener* listener =
      new common::SessionListener(common::SessionProtocolFor<Imap4Sessions>());
  return *listener;
}

int Listener() { return Imap4Listener().Listener(); }

// fetch_add gives the number before the addition, so the first login gets 1 and two logins at once
// get different numbers. After 4294967295 the count wraps to 0.
std::uint32_t CountLogin() { return LoginCounter().fetch_add(1) + 1; }

bool StartSessionTls(ClientContext& ctx) {
  const std::uint32_t tag = ctx.tag;
  if (!common::StartServerTls(
          ctx.connection, tag, common::SessionTlsSettings(ctx, Settings()),
          [tag](std::string_view line) { Imap4Trace(tag, line); }, static_cast<int>(Settings().timeout))) {
    return false;
  }
  // Set only after a successful handshake; from then on StartTlsOffered answers false for this
  // session.
  ctx.tls_active = true;
  return true;
}

void CloseClient(ClientContext& ctx) {
  Imap4Trace(ctx.tag, "CloseClient Started.:SOCKET.C");
  DelBroadcastSession(ctx);
  if (ctx.connection.open()) {
    // The dispatcher sets this when a handler ended the session with a last reply, which must
    // still reach the client.
    if (ctx.close_gracefully) {
      ctx.connection.CloseGracefully();
    } else {
      ctx.connection.Close();
    }
    Imap4Trace(ctx.tag, "closesocket():SOCKET.C");
  }
  ctx.state = kStateNotAuthenticated;
  ctx.input.Clear();
  ctx.reader.DiscardPending();
  // The flag is cleared before the place is given back, so a second call for the same context does
  // not lower the count twice.
  if (ctx.counted) {
    ctx.counted = false;
    Imap4Listener().OpenSessions().Leave(ctx.client_address_text);
  }
}

}  // namespace orvel::imap4
