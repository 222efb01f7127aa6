// The envelope file of a message (RcpFile, "<name>.RCP"): text lines ending
// with CR LF,
//   1       "Message-ID: <id>"   the id is "B%010lu@host" as the receiver
//                                 numbers it (MessageName in spool_names.h)
//   2       "Return-path: sender" nothing after the blank for the null sender
//   3 on    "Recipient: address"  one per recipient, in the order taken
// Recipient lines are only ever appended. Every program that writes or
// reads an envelope does it here, so the receiver, the delivery agent and
// every later writer agree on each byte.
//
// Reading takes lines 1 and 2 by position. There are two readings of the
// lines after them, and ParseRecipientLine gives both:
//  - as written: only lines that begin with "Recipient: " (any case) are
//    recipients, and the text after it is the address exactly as it
//    stands. The receiver reads its own envelope this way, so what it
//    copies into a new envelope is byte for byte what it wrote.
//  - as delivered: the delivery agent also takes envelopes that other
//    programs or people wrote, so every further line names a recipient: a
//    "Recipient:" line (any case) by the text after its first blank (after
//    the colon when there is none), any other line as a whole; angle
//    brackets around the address are dropped, and the domain is worked out
//    for the route and the retry folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/unique_fd.h"

namespace orvel::common {

// The lines, without a line end.
std::string MessageIdLine(std::string_view message_id);                  // "Message-ID: <id>"
std::string MessageIdLine(std::uint32_t number, std::string_view host);  // id "B%010lu@host"
std::string ReturnPathLine(std::string_view sender);                     // "Return-path: sender"
std::string RecipientLine(std::string_view address);                     // "Recipient: address"

// A whole envelope. The identity lines are kept as they stand, so an
// envelope written from one that was read keeps them byte for byte.
struct EnvelopeFile {
  std::string message_id_line;
  std::string return_path_line;
  std::vector<std::string> recipients;  // addresses, one "Recipient: " line each
};

// The file's lines and its bytes (each line followed by CR LF).
std::vector<std::string> EnvelopeLines(const EnvelopeFile& envelope);
std::string EnvelopeText(const EnvelopeFile& envelope);
// Only recipient lines, for appending to an envelope that has its head.
std::string RecipientText(const std::vector<std::string>& addresses);

// ---- Reading ----

// The lines of an envelope file, line ends (CR LF or LF) removed. False
// when it cannot be read.
bool ReadRcpLines(const std::filesystem::path& path, std::vector<std::string>& lines);
// The same through an open file, read from its start.
bool ReadRcpLines(int fd, std::vector<std::string>& lines);

// The value of any line: the text after its first blank; none without a
// blank.
std::optional<std::string_view> LineValue(std::string_view line);

// Line 2 as written: the sender after "Return-path: " (any case); empty
// for the null sender and for a line of another kind.
std::string SenderOf(std::string_view return_path_line);

// Lines 1 and 2 as the delivery agent takes them apart.
struct EnvelopeHead {
  std::string host;      // after the first "@" of line 1, up to ">"
  std::string msg_id;    // after the first "<" of line 1, up to ">"
  std::string queue_id;  // msg_id up to its first "@"
  std::string from;      // line 2 after its first blank, up to the next blank
};
EnvelopeHead ParseEnvelopeHead(std::string_view line1, std::string_view line2);

// One line after the head, in both readings (see the top of this file).
struct ParsedRecipient {
  // As written.
  bool written = false;  // the line begins with "Recipient: " (any case)
  std::string value;     // then the text after it, as it stands
  // As delivered.
  std::string address;  // the address of any line; angle brackets dropped
  std::string domain;   // after the first "@" (of the raw line, for a
                        // "Recipient:" line or a line holding "@"), cut at
                        // ">", blanks and control characters
};
ParsedRecipient ParseRecipientLine(std::string_view line);

// The recipients of an envelope's lines as written (the values of its
// "Recipient: " lines, in order).
std::vector<std::string> RcpRecipients(const std::vector<std::string>& lines);

// A whole envelope: lines 1 and 2 as they stand (empty when missing), then
// the recipients as written (the values of the "Recipient: " lines) or as
// delivered (the non-empty addresses of every further line). False when the
// file cannot be read or has no second line.
enum class EnvelopeReading { kAsWritten, kAsDelivered };
bool ReadEnvelopeFile(const std::filesystem::path& path, EnvelopeFile& out,
                      EnvelopeReading reading = EnvelopeReading::kAsDelivered);
// The same on lines already read (ReadRcpLines).
EnvelopeFile ParseEnvelopeLines(const std::vector<std::string>& lines, EnvelopeReading reading);

// ---- Writing ----

// The receiver's envelope in its temp folder, written as the transaction
// goes (the hand-off to the queue makes it durable).
enum class RcpCreate {
  kOk,
  kCreateFailed,  // the file could not be created
  kFlushFailed,   // created, but its lines could not be written out
};
// Creates (truncating) the envelope with its two identity lines.
RcpCreate CreateRcpFile(const std::filesystem::path& path, std::uint32_t number, std::string_view host,
                        std::string_view sender);
// The same, keeping the file open in `kept` (for appending and reading), so
// that the transaction adds its recipients through it: one write each.
RcpCreate CreateRcpFile(const std::filesystem::path& path, std::uint32_t number, std::string_view host,
                        std::string_view sender, platform::UniqueFd& kept);
// Appends "Recipient: address" lines. False when the file could not be
// opened or the lines not written out.
bool AppendRcpRecipients(const std::filesystem::path& path, const std::vector<std::string>& addresses);
bool AppendRcpRecipient(const std::filesystem::path& path, std::string_view address);
// The same through the file kept open by CreateRcpFile.
bool AppendRcpRecipients(int fd, const std::vector<std::string>& addresses);

// An envelope that another process may pick up: written under a temporary
// name, flushed, renamed into place (replacing an existing file), then the
// folder flushed (with Flush::kByCaller neither: a work envelope of the
// receiver, which its hand-off to the queue flushes).
bool PublishEnvelope(const std::filesystem::path& target, const EnvelopeFile& envelope,
                     platform::Flush flush = platform::Flush::kNow);
// The same for lines as they stand, for a rewrite that keeps the lines it
// does not change (ReadRcpLines gives them).
bool PublishRcpLines(const std::filesystem::path& target, const std::vector<std::string>& lines,
                     platform::Flush flush = platform::Flush::kNow);
// The same with line 1 "Message-ID: <msg_id>" and line 2 "Return-path: from".
bool PublishEnvelope(const std::filesystem::path& target, std::string_view msg_id, std::string_view from,
                     const std::vector<std::string>& recipients);

}  // namespace orvel::common
