// SMTP command lines as clients send them: the reader, the dispatcher and
// the handlers of the session commands (HELO, EHLO, STARTTLS, RSET, VRFY,
// EXPN, HELP, NOOP, QUIT and unknown verbs), and the log masking. Each
// input is a session: its lines are sent one after the other.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receiver/client_context.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_session.h"

namespace {

using namespace orvel::receiver;

bool Setup() {
  static char root[] = "/tmp/orvfz-XXXXXX";
  if (::mkdtemp(root) != nullptr) ::setenv("ORVEL_ROOT", root, 1);
  ReceiverSettings& s = MutableSettings();
  s = DefaultSettings();
  s.timeout = 1;
  s.vrfy = 1;
  s.eight_bit_mime = 1;
  s.mail_in_max_size = 1000;
  s.smtp_auth_mode = "LOGIN PLAIN";
  return true;
}

// Commands whose handlers work on the spool and accounts: left to their
// own targets.
bool Skipped(std::string_view verb) {
  for (std::string_view v : {"AUTH", "PASS", "MAIL", "RCPT", "DATA"}) {
    if (verb.size() != v.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < v.size(); ++i) {
      char c = verb[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = same && c == v[i];
    }
    if (same) return true;
  }
  return false;
}

void Drain(int fd) {
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size > 65536) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  ClientContext ctx;
  ctx.connection.Attach(fds[0]);
  ctx.local_name = "mx.example.test";
  ctx.client_address_text = "192.0.2.7";
  ctx.local_address_text = "192.0.2.1";

  std::string_view input(reinterpret_cast<const char*>(data), size);
  int lines = 0;
  while (!input.empty() && lines++ < 64) {
    const std::size_t end = input.find('\n');
    std::string line(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    line += '\n';
    MaskCredentials(ctx, line);
    UnknownCommandReply(line);
    if (Skipped(CommandVerb(line))) continue;
    ::send(fds[1], line.data(), line.size(), MSG_NOSIGNAL);
    const int got = get_reply(ctx, 1);
    const int go_on = got != 0 ? SMTPDispatch(ctx) : 0;
    Drain(fds[1]);
    if (go_on == 0) break;
  }
  ::close(fds[1]);
  return 0;
}
