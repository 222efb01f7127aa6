// CLIENT_CONTEXT of the receiver: everything one connection owns, from the
// accept to CloseClient. The common session listener fills the connection
// part; the command handlers work on the session part. One thread uses it
// at a time.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/net/session_listener.h"
#include "receiver/mail_transaction.h"
#include "receiver/session_work_files.h"

namespace orvel::receiver {

// The mail filters of one connection (milter_client.h); the table is the
// milter client's own.
struct MilterTable;
struct MilterTableDeleter {
  void operator()(MilterTable* table) const;
};

// Session states (see the dispatcher).
enum SessionState : int {
  kStateGreeted = 0,        // no HELO or EHLO in force
  kStateEhlo = 1,           // EHLO given
  kStateAuthCancelled = 2,  // an AUTH exchange was cancelled by the client
  kStateAuthPending = 3,    // an AUTH challenge waits for the client's answer
  kStateHelo = 4,           // HELO given, AUTH ended, or a message completed
  kStateMail = 5,           // sender accepted
  kStateRcpt = 6,           // at least one recipient accepted
  kStateNoRcpt = 7,         // DATA refused for want of a recipient
  kStateData = 8,           // receiving the message text
  kStateQuit = 9,           // QUIT given
};

// Longest texts the session keeps (terminator excluded).
inline constexpr std::size_t kMaxCommandLine = 4095;
inline constexpr std::size_t kMaxReply = 639;
inline constexpr std::size_t kMaxInput = 16383;
inline constexpr std::size_t kMaxHeloName = 255;

struct ClientContext : common::SessionConnection {
  // Connection part (the rest is common::SessionConnection; its local_name
  // is LocalName).
  std::string client_host_name;
  std::unique_ptr<MilterTable, MilterTableDeleter> milter;  // with MILTER: the filters

  // Session part.
  int state = kStateGreeted;
  std::chrono::system_clock::time_point session_time{};
  std::string date_text;  // date of the latest stamp (mail-date form)
  std::string helo_name;
  std::string input;         // the line get_reply read, as received
  std::string command_line;  // the command being handled (at most 4095 bytes)
  std::string reply;         // the reply to send (at most 639 bytes)
  std::string verb;          // the command's verb as written
  std::uint32_t msg_number = 0;
  std::string full_name;
  int recipient_count = 0;
  bool number_reuse = false;
  int vrfy_result = 0;
  int vrfy_domain = 0;
  std::string vrfy_argument;
  bool list_flag = false;

  // Work files of a transaction (full paths; empty when none).
  std::string reset_file;  // "B%010lu.RST"
  std::string queue_rcp_path;
  std::string temp_rcp_path;  // "B%010lu.RCP" in the temp folder
  std::string temp_msg_path;  // "B%010lu.MSG" in the temp folder
  std::string queue_msg_path;
  std::string tmp_path;   // "B%010lu.TMP"
  SessionWorkFiles work;  // the temp envelope and message, kept open

  // DATA phase.
  bool still_writing = false;
  std::string last_five;          // the last bytes of the text so far
  std::uint64_t data_bytes = 0;   // bytes of message text stored
  std::uint64_t file_bytes = 0;   // size of the message file so far
  bool message_complete = false;  // the terminating line has arrived
  bool size_exceeded = false;     // the text passed MailInMaxSize: no more was stored
  bool disk_ok = true;

  // acceptlog session line, prepared by AUTH or MAIL.
  std::string acceptlog_file;
  std::string acceptlog_line;
  bool accepted = false;  // a message of this session was queued

  // AUTH.
  std::string auth_user;
  std::string stored_password;
  bool authenticated = false;
  std::uint32_t rcpt_errors = 0;  // RCPTs refused in this session
  int auth_mechanism = -1;
  int from_sec_level = 0;
  std::string auth_challenge;
  std::string auth_challenge_base64;

  std::string tls_description;  // "(version=%s,cipher=%s)"
  bool first_approval_rule = true;
  MailTransaction transaction;  // MAIL to the end of data
};

// Sets the reply, cut to the reply field's size (the cut text still ends
// with CR LF).
void SetReply(ClientContext& ctx, std::string text);

}  // namespace orvel::receiver
