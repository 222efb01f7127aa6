// The header scan of the end of data: what the later checks (approval,
// content filter) need from the temp message's header.
#pragma once

#include <filesystem>
#include <string_view>

#include "receiver/message_checks.h"

namespace orvel::receiver {

// Scans the header of a message text (up to its first blank or dot line).
// Field names are the first 12 bytes of a line cut at a blank, CR or LF,
// without regard to case.
void ScanHeaderText(std::string_view text, bool read_receipt_wanted, HeaderScan& scan);

// The same on a message file (only its header is read). False when the
// file cannot be opened.
bool ScanMessageHeader(const std::filesystem::path& file, bool read_receipt_wanted,
                       HeaderScan& scan);

// The number of Received fields in a message file's header.
int CountReceivedFields(const std::filesystem::path& file);

}  // namespace orvel::receiver
