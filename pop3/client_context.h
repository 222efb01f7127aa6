// CLIENT_CONTEXT of the POP3 server: everything one connection owns, from
// the accept to CloseClient. The common session listener fills the
// connection part; the command handlers work on the session part. One
// thread uses it at a time.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/mailbox/mailbox_lock.h"
#include "common/net/session_listener.h"
#include "pop3/mail_directory.h"

namespace orvel::pop3 {

// Session states.
enum SessionState : int {
  kStateGreeted = 0,        // greeted, nothing done yet
  kStateAuthorization = 1,  // after a failed login or after STLS
  kStateUser = 2,           // a user name is known, the password is expected
  kStateTransaction = 3,
  kStateQuit = 6,
};

// Longest texts the session keeps.
inline constexpr std::size_t kReceiveBuffer = 131072;  // a line must end before this
inline constexpr std::size_t kMaxUser = 256;
inline constexpr std::size_t kMaxPassword = 64;
inline constexpr std::size_t kMaxUnknownEcho = 80;

struct ClientContext : common::SessionConnection {
  // The connection part is common::SessionConnection; its local_name is the
  // name this server shows this client.

  // Session part.
  int state = kStateGreeted;
  std::unique_ptr<MailDirectory> directory;  // the listing of the locked mailbox
  common::MailboxLock lock;                  // the mailbox lock this session holds
  std::string input;                         // the line as received (line end included)
  std::string command_line;                  // the line without its line end
  std::string verb;
  std::string reply;       // the reply to send (may be several lines)
  std::string time_stamp;  // the APOP time stamp of the greeting
  std::string user;
  std::string password;
  bool quit_given = false;        // QUIT ended the session
  bool logged = false;            // the handler wrote its own access-log line
  bool accepted_pass = false;     // the access-log line gets " OK"
  bool in_auth_exchange = false;  // lines read now are SASL answers: not traced
};

}  // namespace orvel::pop3
