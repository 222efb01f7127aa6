// The copy of a received message that goes to the queue for one recipient
// (or for all ordinary recipients together): line ends made CR LF, missing
// header fields added (Message-Id, Date, From, To, and the Sender,
// Return-Path and Reply-To lines kept from header.dat), and for a mailing
// list the Subject tagged with the list's number, a Reply-To naming the
// list, and, where the list strips attachments, every part but the first
// text part dropped (with a notice part naming where the originals are
// kept, when the list says so).
//
// Lines are read in pieces of at most 998 bytes; "\r\r\n", a lone LF and a
// lone CR at the end become CR LF, and a last piece without any line end
// that is shorter than 26 bytes gets one. A dot line where the header would
// go becomes an empty body, so every copy has an empty line before its
// terminating dot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/lists/mailing_list.h"

namespace orvel::receiver {

// What the copy needs of the lists.
struct ListAccess {
  // CheckListSender: 1 when the sender may post to the list; with `take`
  // set the list's next number is taken into `out`.
  std::function<int(std::string_view sender, std::string_view list, common::ListNumber* out, bool take)>
      check_sender;
  // The list's ListSaveFolder, ListSaveURL and ListSaveOrign.
  struct SaveInfo {
    std::string folder;
    std::string url;
    bool orign = false;
  };
  std::function<SaveInfo(std::string_view list)> save_info;
};

// The list functions of the registry.
ListAccess RegistryListAccess();

// Per message.
struct CopySettings {
  std::uint32_t msg_number = 0;
  std::string local_name;     // own host name (Message-Id)
  std::string sender;         // envelope sender (From)
  std::string date_text;      // the session's date (Date)
  std::string kept_reply_to;  // header.dat's kept lines, with CR LF
  std::string kept_sender;
  std::string kept_return_path;
};

// Per copy.
struct CopyRecipient {
  std::string address;
  bool is_list = false;
  bool reply_to_off = false;       // the list's ReplyTo is off: no Reply-To is added
  bool strip_attachments = false;  // the list strips attachments and no copy has yet
};

struct CopyOutcome {
  int received = 0;             // Received fields of the header
  bool subject_taken = false;   // the list took the Subject (and a number)
  std::string archive_subject;  // the subject the list archive files
  std::uint32_t list_number = 0;
  bool boundary_noted = false;   // a top-level MIME boundary was met
  bool stripped = false;         // attachments were dropped
  bool list_save_orign = false;  // the list keeps the original (ListSaveOrign)
};

// Copies `in` to `out` with the rules above. False when a file could not
// be opened, read or written.
bool CopyMessageForRecipient(const std::filesystem::path& in, const std::filesystem::path& out,
                             const CopySettings& settings, const CopyRecipient& recipient,
                             const ListAccess& lists, CopyOutcome& outcome);
// The same between open files: `in` is read from its start (its position
// stays), the copy is written at the position of `out`.
bool CopyMessageForRecipient(int in, int out, const CopySettings& settings, const CopyRecipient& recipient,
                             const ListAccess& lists, CopyOutcome& outcome);

// The same on texts (for checks of the rules).
std::string CopyMessageText(std::string_view in, const CopySettings& settings, const CopyRecipient& recipient,
                            const ListAccess& lists, CopyOutcome& outcome);

}  // namespace orvel::receiver
