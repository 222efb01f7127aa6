// The network side that every session server (SMTP, POP3, IMAP) shares: the
// listener on the service thread, one thread per accepted connection (a
// thread whose session ended waits for the next one: session_threads.h),
// and the steps each connection passes before its protocol's command loop:
//
//   accept      a context from the protocol, its tag, the socket addresses;
//   admission   hidden local address (silent close), the host name this
//               session shows, rejected client address (silent close, one
//               log line), the certificate by local address, the socket
//               time-outs and buffer, then the protocol's own checks;
//   implicit TLS on the sockets whose ListenIP entry asks for it;
//   greeting    the protocol prepares it (and may still end the connection);
//   limits      the IPLockOut counter, the lock-out list, the accept limit
//               and the places of one client address, decided in one step
//               with taking the session's place, so clients arriving
//               together cannot all pass; a refused client gets the
//               protocol's refusal line and a graceful close;
//   session     the greeting is sent, the login deadline set (LoginTimeout:
//               a connection that does not log in in time gives its place
//               back) and the protocol's command loop runs; the protocol's
//               CloseClient gives the place back.
//
// Everything after the accept runs on the connection's own thread, so a
// slow look-up (the local address's name, the protocol's DNS checks) delays
// that client only.
//
// What differs between the protocols (texts, the address lists, the buffer
// that is sized, the certificate column, the log, the extra checks) is a
// SessionProtocol: plain values and functions, no state; a protocol writes
// it as a class of static members typed on its own context
// (SessionProtocolFor).
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/accounts/lockout_list.h"
#include "common/net/certificate_by_ip.h"
#include "common/net/net_connection.h"
#include "common/net/net_listener.h"
#include "common/net/session_counter.h"
#include "common/net/session_threads.h"
#include "common/net/socket_options.h"

namespace orvel::common {

// The text of the refusal when the accept limit or the lock-out turns a
// client away; each protocol puts it into its own reply form.
inline constexpr std::string_view kAcceptLimitText = "exceeds an accepting limit.";

// The connection part of a session context: what the listener fills in
// before the protocol's command loop. Each protocol's context derives from
// it and adds its session part.
struct SessionConnection {
  virtual ~SessionConnection() = default;

  NetConnection connection;
  std::uint32_t tag = 0;  // tells the session apart in the logs
  sockaddr_storage local_address{};
  const ListenSocketSpec* listen_spec = nullptr;  // the socket it arrived on
  std::string local_name;                         // the own name this session shows the client
  std::string local_address_text;
  std::string client_address_text;
  std::uint16_t local_port = 0;
  std::uint16_t client_port = 0;
  bool tls_active = false;  // implicit TLS socket, or the protocol's STARTTLS done
  // The protocol's STARTTLS was accepted: the handshake follows the reply.
  bool start_tls_after_reply = false;
  bool counted = false;  // holds a place in the open-session count
  // A connection that has not logged in by then is closed (none: no
  // limit, or logged in); each command read ends there at the latest.
  IoDeadline login_deadline;

  // Certificate chosen by the local address (sslbyip.dat).
  int cert_by_address = 0;
  std::string cert_file;
  std::string key_file;
};

// The listening settings, read when the listener starts.
struct SessionListenSettings {
  std::uint32_t listen_mode = 0;
  std::vector<std::string> listen_ip;
  std::uint32_t address_family = 0;
  std::uint32_t port_no = 0;
  bool used_ssl = false;
  std::string host_name;           // HostName
  std::string first_local_domain;  // the first DomainNamesAreLocal entry
};

// The admission settings, read for each connection.
struct SessionAdmission {
  const LockoutConfig* lockout = nullptr;  // hidden and reject lists, iplock counters
  std::uint32_t ip_lock_out = 0;           // IPLockOut: count connections, refuse locked-out
  std::uint32_t accept_limit = 0;          // the limit in force (0: none)
  std::uint32_t send_timeout = 0;          // SendDataTimeout, seconds (0: unset)
  std::uint32_t receive_timeout = 0;       // Timeout, seconds (0: unset)
  std::uint32_t buffer_size = 0;           // size of SessionProtocol::buffer
  std::uint32_t login_timeout = 0;         // LoginTimeout, seconds (0: none)
  std::uint32_t address_limit = 0;         // AcceptLimitPerAddress (0: none)
  // The own host name stays when it is a full name, and the reverse name of
  // the local address only replaces a short one (the receiver without
  // LISTENADDRPRI). false: a dotted reverse name always wins.
  bool keep_dotted_own_name = false;
  std::string program_folder;  // where sslbyip.dat lies
};

struct SessionProtocol {
  std::string_view service_name;         // event source of the select() warning
  CertificateColumn certificate_column;  // the column of sslbyip.dat
  SocketBufferOption buffer;             // the socket buffer that is sized
  // Steps the session log shows: "start accept()" at each accept, "Start
  // HiddenMyIP()" and "End HiddenMyIP()" around the hidden-address check.
  bool trace_accept = false;
  bool trace_hidden_check = false;

  SessionListenSettings (*listen_settings)();
  SessionAdmission (*admission)();
  // The session log ("reject address = [...]", thread and select() errors).
  void (*log)(std::uint32_t tag, std::string_view line);
  // A fresh context of the protocol's type; nullptr when out of memory.
  std::unique_ptr<SessionConnection> (*new_context)();
  // The protocol's own checks after the common admission (nullptr: none).
  // false ends the connection silently; the hook has released what it took.
  bool (*admit)(SessionConnection& ctx);
  // Releases what `admit` took, when the connection ends before the command
  // loop (nullptr: nothing to release).
  void (*release)(SessionConnection& ctx);
  // The server side of a TLS handshake on the connection.
  bool (*start_tls)(SessionConnection& ctx);
  // The greeting; false ends the connection without a word (the hook has
  // logged why).
  bool (*prepare_greeting)(SessionConnection& ctx, std::string& greeting);
  // The line a client turned away by the limit or the lock-out gets.
  std::string (*refusal)(const SessionConnection& ctx);
  // Sends the greeting and logs it; false when the send failed.
  bool (*send_greeting)(SessionConnection& ctx, std::string_view greeting);
  // The command loop and the protocol's CloseClient, which gives the
  // session's place back (OpenSessions().Leave(client address)) when
  // ctx.counted.
  void (*run_session)(std::unique_ptr<SessionConnection> ctx);
};

// The table of a protocol described by a class of static members, typed on
// its own context (no casts in the protocol's code):
//
//   struct Pop3Sessions {
//     using Context = ClientContext;             // derives from SessionConnection
//     static constexpr std::string_view kServiceName = ...;
//     static constexpr CertificateColumn kCertificateColumn = ...;
//     static constexpr SocketBufferOption kBuffer = ...;
//     static constexpr bool kTraceAccept = ..., kTraceHiddenCheck = ...;  // optional
//     static SessionListenSettings ListenSettings();
//     static SessionAdmission Admission();
//     static void Log(std::uint32_t tag, std::string_view line);
//     static bool StartTls(Context&);
//     static bool PrepareGreeting(Context&, std::string& greeting);
//     static std::string Refusal(const Context&);
//     static bool SendGreeting(Context&, std::string_view greeting);
//     static void RunSession(std::unique_ptr<Context>);
//     // optional: static bool Admit(Context&); static void Release(Context&);
//   };
template <class P>
const SessionProtocol& SessionProtocolFor() {
  using Ctx = typename P::Context;
  static_assert(std::is_base_of_v<SessionConnection, Ctx>);
  static const SessionProtocol protocol = {
      .service_name = P::kServiceName,
      .certificate_column = P::kCertificateColumn,
      .buffer = P::kBuffer,
      .trace_accept =
          [] {
            if constexpr (requires { P::kTraceAccept; }) return P::kTraceAccept;
            return false;
          }(),
      .trace_hidden_check =
          [] {
            if constexpr (requires { P::kTraceHiddenCheck; }) return P::kTraceHiddenCheck;
            return false;
          }(),
      .listen_settings = &P::ListenSettings,
      .admission = &P::Admission,
      .log = &P::Log,
      .new_context = []() -> std::unique_ptr<SessionConnection> {
        return std::unique_ptr<SessionConnection>(new (std::nothrow) Ctx());
      },
      .admit =
          [] {
            bool (*admit)(SessionConnection&) = nullptr;
            if constexpr (requires(Ctx & c) { P::Admit(c); }) {
              admit = [](SessionConnection& c) { return P::Admit(static_cast<Ctx&>(c)); };
            }
            return admit;
          }(),
      .release =
          [] {
            void (*release)(SessionConnection&) = nullptr;
            if constexpr (requires(Ctx & c) { P::Release(c); }) {
              release = [](SessionConnection& c) { P::Release(static_cast<Ctx&>(c)); };
            }
            return release;
          }(),
      .start_tls = [](SessionConnection& c) { return P::StartTls(static_cast<Ctx&>(c)); },
      .prepare_greeting =
          [](SessionConnection& c, std::string& greeting) {
            return P::PrepareGreeting(static_cast<Ctx&>(c), greeting);
          },
      .refusal = [](const SessionConnection& c) { return P::Refusal(static_cast<const Ctx&>(c)); },
      .send_greeting =
          [](SessionConnection& c, std::string_view greeting) {
            return P::SendGreeting(static_cast<Ctx&>(c), greeting);
          },
      .run_session =
          [](std::unique_ptr<SessionConnection> c) {
            P::RunSession(std::unique_ptr<Ctx>(static_cast<Ctx*>(c.release())));
          },
  };
  return protocol;
}

class SessionListener {
 public:
  explicit SessionListener(const SessionProtocol& protocol) : protocol_(protocol) {}
  SessionListener(const SessionListener&) = delete;
  SessionListener& operator=(const SessionListener&) = delete;

  // Listener: binds the sockets of ListenMode/ListenIP/AddressFamily/PortNo,
  // takes the own host name, then accepts until the service stops. 0 when
  // it cannot bind or listen and when it stopped; 1 after its wait failed
  // (the service loop then starts it again).
  int Listener();

  // One accepted connection: its context, and the thread that admits it and
  // runs its session. Takes ownership of accepted.fd.
  void Accept(AcceptedConnection&& accepted);

  // The service's own host name, set when the listener starts.
  std::string OwnHostName() const;
  // Also forgets the names found for the local addresses, so that they are
  // looked up again.
  void SetOwnHostName(std::string name);
  // The name the resolver gives a local address of the listener, looked up
  // once per address while the listener runs (never per connection: a
  // missing entry would make every client wait for the resolver).
  std::string LocalAddressName(const std::string& address);

  // nAcceptCount: sessions that hold a place (greeted, not yet closed).
  SessionCounter& OpenSessions() { return sessions_; }

 private:
  void RunConnection(std::unique_ptr<SessionConnection> ctx);
  bool Admit(SessionConnection& ctx, const SessionAdmission& admission);
  void EndEarly(SessionConnection& ctx);

  const SessionProtocol& protocol_;
  mutable std::mutex host_mutex_;
  std::string own_host_name_;
  std::map<std::string, std::string> local_names_;  // local address -> its reverse name
  SessionCounter sessions_;
  std::atomic<std::uint32_t> next_tag_{1};
  // Its parked threads refer to the listener: it lives as long as the
  // process.
  SessionThreads threads_{[this](std::unique_ptr<SessionConnection> c) { RunConnection(std::move(c)); }};
};

// The own host name of a listener: GetLocalHostName, completed with the
// first local domain when it holds no ".".
std::string OwnHostNameFor(const SessionListenSettings& settings);

// The listening settings of a server's settings record, whose fields have
// the names the session servers share (listen_mode, listen_ip, ...).
template <class ServerSettings>
SessionListenSettings ListenSettingsOf(const ServerSettings& s) {
  SessionListenSettings l;
  l.listen_mode = s.listen_mode;
  l.listen_ip = s.listen_ip;
  l.address_family = s.address_family;
  l.port_no = s.port_no;
  l.used_ssl = s.used_ssl != 0;
  l.host_name = s.host_name;
  if (!s.domain_names_are_local.empty()) l.first_local_domain = s.domain_names_are_local.front();
  return l;
}

// The admission settings the session servers share (lock-out, time-outs,
// session limits, program folder); the protocol adds its limit rule and
// buffer size.
template <class ServerSettings>
SessionAdmission AdmissionOf(const ServerSettings& s) {
  SessionAdmission a;
  a.lockout = &s.lockout;
  a.ip_lock_out = s.ip_lock_out;
  a.accept_limit = s.accept_limit;
  a.send_timeout = s.send_data_timeout;
  a.receive_timeout = s.timeout;
  a.login_timeout = s.login_timeout;
  a.address_limit = s.accept_limit_per_address;
  a.program_folder = s.program_folder;
  return a;
}

}  // namespace orvel::common
