/*
 * Accepts connections for a session service and takes each through the steps before its session
 * code. Listener opens the sockets and calls Accept, which fills a context and passes it to
 * threads_. RunConnection then goes through Admit, implicit TLS, the greeting text, the lock-out
 * and session limits, and the sending of the greeting, before run_session takes over. What differs
 * between services comes from protocol_. host_mutex_ guards the own host name and the cached
 * reverse names, and sessions_ holds the places taken.
 */
#include "common/net/session_listener.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>

#include "common/net/local_host_name.h"
#include "common/net/socket_errors.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"

namespace orvel::common {

namespace {

// With code 11, which is EAGAIN on Linux, the text is "Start Thread() ERROR EAGAIN=11".
std::string ThreadStartError(int code) {
  const char* format = code == EAGAIN   ? "Start Thread() ERROR EAGAIN=%d"
                       : code == ENOMEM ? "Start Thread() ERROR ENOMEM=%d"
                       : code == EINVAL ? "Start Thread() ERROR EINVAL=%d"
                                        : "Start Thread() ERROR CODE=%d";
  char text[64];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

}  // namespace

// A name without a dot is completed: "mx1" with the domain "example.com" becomes
// "mx1.example.com".
std::string OwnHostNameFor(const SessionListenSettings& settings) {
  std::string own;
  GetLocalHostName(settings.host_name, settings.address_family, own);
  if (own.find('.') == std::string::npos && !settings.first_local_domain.empty()) {
    own += "." + settings.first_local_domain;
  }
  return own;
}

std::string SessionListener::OwnHostName() const {
  std::lock_guard<std::mutex> lock(host_mutex_);
  return own_host_name_;
}

// Also forgets the cached reverse names, so each local address is looked up afresh afterwards.
void SessionListener::SetOwnHostName(std::string name) {
  std::lock_guard<std::mutex> lock(host_mutex_);
  own_host_name_ = std::move(name);
  local_names_.clear();
}

std::string SessionListener::LocalAddressName(const std::string& address) {
  {
    std::lock_guard<std::mutex> lock(host_mutex_);
    auto it = local_names_.find(address);
    if (it != local_names_.end()) return it->second;
  }
  // Looked up outside the lock: a slow resolver holds up only the first
  // connections to this address.
  std::string name = ReverseNameOf(address);
  std::lock_guard<std::mutex> lock(host_mutex_);
  // A listener on every address meets only the host's own addresses; the
  // bound keeps a changing set of them from growing the table.
  constexpr std::size_t kMaxLocalNames = 256;
  // The whole table is dropped rather than one entry; the names simply get looked up again. If
  // another thread stored this address meanwhile, emplace keeps that entry.
  if (local_names_.size() >= kMaxLocalNames) local_names_.clear();
  local_names_.emplace(address, name);
  return name;
}

// Returns 1 only when poll() failed; no address to listen on, a failed Open and a requested stop
// all return 0.
int SessionListener::Listener() {
  const SessionListenSettings settings = protocol_.listen_settings();
  const std::vector<ListenSocketSpec> specs = ListenSocketsFor(
      settings.listen_mode, settings.listen_ip, settings.address_family, settings.port_no, settings.used_ssl);
  if (specs.empty()) {
    DebugPrint("no listen address\n");
    return 0;
  }
  NetListener listener;
  std::string error;
  if (!listener.Open(specs, &error)) {
    DebugPrint("%s\n", error.c_str());
    protocol_.log(0, error);
    return 0;
  }
  SetOwnHostName(OwnHostNameFor(settings));
  DebugPrint("host.domain=[%s]\n", OwnHostName().c_str());

  auto on_accept = [this](AcceptedConnection&& accepted) {
    // NOLINTNEXTLINE(performance-move-const-arg): binds the rvalue reference that hands the descriptor over.
    Accept(std::move(accepted));
  };
  auto on_accept_error = [](int code) {
    const char* name = SocketErrorName(code);
    DebugPrint("%s\n", name != nullptr ? name : "UNKNOWN CODE");
    DebugPrint("accept invalid socket\n");
  };
  int poll_errno = 0;
  // No stop descriptor is passed (-1), so the 500 ms wake-up bounds how long the wait can overlook
  // the stop flag.
  const NetListener::RunEnd end =
      listener.Run(on_accept, on_accept_error, ServiceStopFlag(), -1, 500, &poll_errno);
  if (end == NetListener::RunEnd::kStopped) {
    DebugPrint("Service terminating.(%08x)(%08x)\n", 0u, static_cast<unsigned>(sessions_.count()));
    return 0;
  }
  const std::string text = std::string("select() failed. error = ") + WaitErrorName(poll_errno);
  ReportEventLog(text, 100, protocol_.service_name, platform::EventType::kWarning);
  protocol_.log(0, text);
  return 1;
}

void SessionListener::Accept(AcceptedConnection&& accepted) {
  if (protocol_.trace_accept) protocol_.log(0, "start accept()");
  std::unique_ptr<SessionConnection> ctx = protocol_.new_context();
  // Nothing owns the descriptor yet, so it has to be closed by hand here.
  if (!ctx) {
    ::close(accepted.fd);
    accepted.fd = -1;
    DebugPrint("CLIENT_CONTEXT alloc error\n");
    return;
  }
  // From here the connection owns the descriptor and closes it when the context is destroyed.
  ctx->connection.Attach(accepted.fd);
  accepted.fd = -1;
  ctx->tag = next_tag_.fetch_add(1);
  ctx->local_address = accepted.local;
  ctx->listen_spec = accepted.spec;
  ctx->local_port = AddressPort(accepted.local);
  ctx->client_address_text = AddressText(accepted.peer);
  ctx->client_port = AddressPort(accepted.peer);
  // The context goes with a failed thread start, and the connection with it.
  const int error = threads_.Start(std::move(ctx));
  if (error != 0) protocol_.log(0, ThreadStartError(error));
}

// Every path that returns false has closed the connection already, and no place in sessions_ is
// taken yet, so RunConnection can simply return. The names and address texts set here are used by
// the later steps.
bool SessionListener::Admit(SessionConnection& ctx, const SessionAdmission& admission) {
  const LockoutConfig& lockout = *admission.lockout;
  ctx.local_name = OwnHostName();
  ctx.local_address_text = AddressText(ctx.local_address);

  if (protocol_.trace_hidden_check) protocol_.log(ctx.tag, "Start HiddenMyIP()");
  if (HiddenMyIP(lockout, ctx.local_address_text, 0) != 0) {
    ctx.connection.Close();
    return false;
  }
  if (protocol_.trace_hidden_check) protocol_.log(ctx.tag, "End HiddenMyIP()");
  const std::string local_reverse = LocalAddressName(ctx.local_address_text);
  // A dotted reverse name replaces the own name, unless the setting protects an own name that has
  // a dot itself. Own name "mx1" gives way to "mail.example.com"; "mx1.example.com" stays when
  // keep_dotted_own_name is set.
  const bool own_name_kept = admission.keep_dotted_own_name && ctx.local_name.find('.') != std::string::npos;
  if (local_reverse.find('.') != std::string::npos && !own_name_kept) {
    ctx.local_name = local_reverse;
  }
  if (ctx.client_address_text.empty()) {
    DebugPrint(ctx.local_address.ss_family == AF_INET6 ? "inet_ntop(sinListener6.sin6_addr) = NULL\n"
                                                       : "inet_ntop(sinListener.sin_addr) = NULL\n");
    ctx.connection.Close();
    return false;
  }
  if (HiddenMyIP(lockout, ctx.client_address_text, 1) != 0) {
    protocol_.log(ctx.tag, "reject address = [" + ctx.client_address_text + "]");
    ctx.connection.Close();
    return false;
  }
  ctx.cert_by_address = GetCertificateByIP(ctx.local_address_text, protocol_.certificate_column,
                                           ctx.cert_file, ctx.key_file, admission.program_folder);

  const int fd = ctx.connection.fd();
  SetSessionTimeouts(fd, admission.send_timeout, admission.receive_timeout);
  if (!SetSessionBuffer(fd, protocol_.buffer, admission.buffer_size)) {
    ctx.connection.Close();
    return false;
  }
  // Runs last, with names, addresses and socket settings in place. release is not called after a
  // refusal here, so the hook must itself undo what it did.
  if (protocol_.admit != nullptr && !protocol_.admit(ctx)) {
    ctx.connection.Close();
    return false;
  }
  return true;
}

// For connections that passed Admit but do not reach run_session. It does not touch sessions_: a
// caller that already holds a place must give it back itself.
void SessionListener::EndEarly(SessionConnection& ctx) {
  if (protocol_.release != nullptr) protocol_.release(ctx);
  ctx.connection.Close();
}

void SessionListener::RunConnection(std::unique_ptr<SessionConnection> ctx) {
  const SessionAdmission admission = protocol_.admission();
  if (!Admit(*ctx, admission)) return;

  if (ctx->listen_spec != nullptr && ctx->listen_spec->implicit_tls) {
    if (!protocol_.start_tls(*ctx)) {
      EndEarly(*ctx);
      return;
    }
    ctx->tls_active = true;
  }

  std::string greeting;
  if (!protocol_.prepare_greeting(*ctx, greeting)) {
    EndEarly(*ctx);
    return;
  }
  DebugPrint("nAcceptCount(%d) vs nAcceptLimit(%d)\n", static_cast<int>(sessions_.count()),
             static_cast<int>(admission.accept_limit));

  // The limit and the lock-out are decided in one step with taking the
  // session's place, so that clients arriving together cannot all pass.
  const LockoutConfig& lockout = *admission.lockout;
  // Called before the limits are checked, so connections refused below go through it too.
  if (admission.ip_lock_out != 0) {
    CountLockout(lockout, ctx->client_address_text, IpLockFolder(lockout), 1);
  }
  const bool locked_out = admission.ip_lock_out != 0 && HiddenMyIP(lockout, ctx->client_address_text, 2) != 0;
  // A locked-out client skips TryEnter and so never takes a place that would have to be returned.
  if (locked_out ||
      !sessions_.TryEnter(admission.accept_limit, ctx->client_address_text, admission.address_limit)) {
    DebugPrint("exceeds an accepting limit. count=(%ld)\n", static_cast<long>(sessions_.count()));
    // EndEarly is not used here because its plain Close does not wait; the graceful close gives
    // the refusal text up to a second to reach the client.
    ctx->connection.Send(protocol_.refusal(*ctx));
    if (protocol_.release != nullptr) protocol_.release(*ctx);
    ctx->connection.CloseGracefully(1000);
    return;
  }
  ctx->counted = true;

  // The place is already taken, so a failed greeting must return it, with the same address it was
  // taken for.
  if (!protocol_.send_greeting(*ctx, greeting)) {
    EndEarly(*ctx);
    ctx->counted = false;
    sessions_.Leave(ctx->client_address_text);
    return;
  }
  // The login time starts after the greeting, so the handshake does not use it up. The setting is
  // unsigned: without the clamp, a value above INT_MAX would turn negative in the cast.
  ctx->login_deadline =
      DeadlineAfter(static_cast<int>(std::min<std::uint32_t>(admission.login_timeout, INT_MAX)));
  // ctx is moved away and must not be used after this call; the place is still held, as counted
  // records.
  protocol_.run_session(std::move(ctx));
}

}  // namespace orvel::common
