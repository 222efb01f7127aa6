// The header scan of the end of data: what the later checks (approval,
// content filter) need from the temp message's header, and, for an
// approval rule, the attachment mark from the whole message (part headers
// after MIME boundary lines, uuencoded blocks).
#pragma once

#include <filesystem>
#include <string_view>

#include "receiver/message_checks.h"

namespace orvel::receiver {

struct HeaderScanOptions {
  // MailApprovalNotification: a read receipt is recognised.
  bool read_receipt_wanted = false;
  // An approval rule applies: the body is read too, for the attachment mark.
  bool attachment_wanted = false;
  // The rule's extension-list file (empty: none, every named file counts).
  std::filesystem::path extension_list;
};

// Scans a message text. Fields are read by the common header reader and
// named without regard to case; lines are read in pieces of at most 1023
// bytes, and the rest of a longer line is passed over. The Subject's
// continuation lines are joined without their leading blanks. Every
// Content-Type's boundary parameter (quoted, folded, with blanks) starts
// a part header where a body line equals "--" and it. Without
// attachment_wanted the scan ends with the header.
// The attachment mark starts clear and the last test decides:
//  - without an extension list, a Content-Type that is not "text/" sets it,
//    until a "multipart/alternative" one, after which only the file names
//    of the fields are tested;
//  - with one, the "name" parameter of every Content-Type field (RFC 2231
//    pieces joined, encoded words decoded) is tested by its extension;
//  - a uuencoded block ("begin <mode> <name>") is tested at its "end" line,
//    which ends the scan.
// A final answer of the extension list ends the scan.
void ScanMessageText(std::string_view text, const HeaderScanOptions& options, HeaderScan& scan);

// The header only (the end of data without an approval rule, the fuzzers).
void ScanHeaderText(std::string_view text, bool read_receipt_wanted, HeaderScan& scan);

// The same on a message file. False when the file cannot be opened.
bool ScanMessageFile(const std::filesystem::path& file, const HeaderScanOptions& options, HeaderScan& scan);
// The same through an open file, read from its start (its position stays).
void ScanMessageFd(int fd, const HeaderScanOptions& options, HeaderScan& scan);
bool ScanMessageHeader(const std::filesystem::path& file, bool read_receipt_wanted, HeaderScan& scan);

// The number of Received fields in a message file's header.
int CountReceivedFields(const std::filesystem::path& file);

}  // namespace orvel::receiver
