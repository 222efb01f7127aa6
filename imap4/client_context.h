// CLIENT_CONTEXT of the IMAP4 server: everything one connection owns, from
// the accept to CloseClient. The common session listener fills the
// connection part; the dispatcher and the command handlers work on the
// session part. The session's own thread uses it; the send lock guards the
// reply line and the output queue.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "common/mailbox/message_file_name.h"
#include "common/net/imap_command_reader.h"
#include "common/net/session_listener.h"
#include "imap4/command_line.h"
#include "imap4/session_updates.h"

namespace orvel::imap4 {

// Session states.
enum SessionState : int {
  kStateNotAuthenticated = 0,
  kStateAuthenticated = 1,  // Imap4Authorization in the traces
  kStateSelected = 2,
};

// The longest command (literals and line ends included) and the limits of
// the login names.
inline constexpr std::size_t kMaxCommand = 4095;
inline constexpr std::size_t kMaxUser = 259;         // "account@domain"
inline constexpr std::size_t kMaxPassword = 64;      // LOGIN's password is cut here
inline constexpr std::size_t kMaxSaslAnswer = 4095;  // decoded AUTHENTICATE answer

// What a look at a folder found.
struct FolderStatus {
  std::uint32_t uid_validity = 0;
  std::uint32_t uid_next = 1;
  std::uint32_t exists = 0;
  std::uint32_t recent = 0;
  std::uint32_t unseen = 0;
};

struct ClientContext : common::SessionConnection {
  // The connection part is common::SessionConnection; its local_name is the
  // host name this session shows (greeting, CRAM-MD5 challenge).

  // Session part.
  int state = kStateNotAuthenticated;
  common::ImapCommandReader reader;  // holds what the client sent ahead
  common::ImapCommand input;         // the command being handled
  CommandLine line;                  // its tag, command word and arguments
  std::string answer;                // an AUTHENTICATE answer as read (never traced)
  bool uid_mode = false;             // the UID prefix: message sets name UIDs (cleared per command)

  std::mutex send_lock;  // guards `reply` and `output`
  std::string reply;     // the reply line a handler composes
  std::string output;    // replies waiting to be sent

  std::time_t last_activity = 0;   // accept, and every command but NOOP
  std::string user;                // the last login name tried (the logs show it)
  std::uint32_t login_number = 0;  // the service's login count at this login

  std::string mailbox_root;     // the user's mailbox folder, ends with "/"
  std::string selected_folder;  // the mailbox root until a folder is selected
  std::string shared_root;      // what "#shared/" names stand for; empty: none
  bool shared_writable = false;

  // The selected folder (state 2).
  bool selected_is_shared = false;
  bool selected_is_inbox = false;  // selected by the name "inbox": NOOP merges the drop
  bool read_only = false;          // EXAMINE, or a shared folder that is not writable
  FolderStatus status;             // of the last look at the folder
  // The UIDs this session has reported, ascending: message sequence number
  // n is view[n - 1]. New messages join with an EXISTS line, a message
  // removed leaves only with its EXPUNGE line.
  std::vector<std::uint32_t> view;
  std::uint32_t reported_recent = 0;
  // What other sessions with the same folder selected handed over.
  SessionUpdateQueue updates;

  // A handler ended the session with a reply (LOGOUT, an idle session, a
  // lock-out): the close lets that reply reach the client.
  bool close_gracefully = false;
  bool end_session = false;  // a handler found the connection gone
  // A handler read the next command itself (a command that ended an IDLE):
  // the dispatcher handles it next, without reading.
  bool dispatch_again = false;
};

}  // namespace orvel::imap4
