// Envelope files (RcpFile): "Message-ID: <id>", "Return-path: sender", then
// one "Recipient: address" line per recipient, CR LF. This module reads the
// lines the way the queue engine and the SMTP client take them apart, and
// writes envelopes the way every other process may pick them up: under a
// temporary name, flushed, then renamed into place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/rcp_info.h"

namespace orvel::delivery {

// The identity lines of an envelope.
struct EnvelopeHead {
  std::string host;      // after the first "@" of line 1, up to ">"
  std::string msg_id;    // after the first "<" of line 1, up to ">"
  std::string queue_id;  // msg_id up to its first "@"
  std::string from;      // line 2 after its first blank, up to the next blank
};

// Takes lines 1 and 2 apart.
EnvelopeHead ParseEnvelopeHead(std::string_view line1, std::string_view line2);

// One recipient line: the address and its domain. A "Recipient:" line (any
// case) gives the text after its first blank, any other line the whole
// line; an address in angle brackets loses them. The domain is the text
// after the first "@" (of the raw line, for a "Recipient:" line or a line
// holding "@"), cut at ">", blanks and control characters.
struct RecipientLine {
  std::string address;
  std::string domain;
};
RecipientLine ParseRecipientLine(std::string_view line);

// Reads the next recipient line of rcp.mRcpStream into rcp.mTo and
// rcp.mDomain. At the end of the envelope (or without an open one) both
// keep their values and false is returned. rcp.mReadResult is set to the
// result.
bool ReadNextRecipient(RcpInfo& rcp);

// The whole envelope in its parts; false when it cannot be read or has no
// second line.
struct EnvelopeFile {
  std::string message_id_line;  // line 1 as read (without line end)
  std::string return_path_line; // line 2 as read
  std::vector<std::string> recipients;  // addresses of the recipient lines
};
bool ReadEnvelopeFile(const std::filesystem::path& path, EnvelopeFile& out);

// Writes an envelope as `target` under a temporary name, fsync, rename
// (replacing an existing file), fsync of the folder. Lines 1 and 2 are
// "Message-ID: <msg_id>" and "Return-path: from"; every recipient becomes
// "Recipient: address".
bool PublishEnvelope(const std::filesystem::path& target, std::string_view msg_id,
                     std::string_view from, const std::vector<std::string>& recipients);

// The same with the identity lines given as they stand.
bool PublishEnvelopeLines(const std::filesystem::path& target, const EnvelopeFile& envelope);

}  // namespace orvel::delivery
