// The envelope file of a message in the temp folder ("B%010lu.RCP"): CR LF
// lines "Message-ID: <B%010lu@host>", "Return-path: sender" (nothing after
// the blank for the null sender), then one "Recipient: address" line per
// recipient in the order they were taken. Recipient lines are only ever
// appended. The delivery agent reads the same form from the queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

// "B%010lu": the name of a message's files and its queue id.
std::string MessageName(std::uint32_t number);

// "Message-ID: <B%010lu@host>", without a line end.
std::string MessageIdLine(std::uint32_t number, std::string_view host);
// "Return-path: sender", without a line end.
std::string ReturnPathLine(std::string_view sender);
// "Recipient: address", without a line end.
std::string RecipientLine(std::string_view address);

enum class RcpCreate {
  kOk,
  kCreateFailed,  // the file could not be created
  kFlushFailed,   // created, but its lines could not be written out
};

// Creates (truncating) the envelope with its two identity lines.
RcpCreate CreateRcpFile(const std::filesystem::path& path, std::uint32_t number,
                        std::string_view host, std::string_view sender);

// Appends "Recipient: address" lines. False when the file could not be
// opened or the lines not written out.
bool AppendRcpRecipients(const std::filesystem::path& path,
                         const std::vector<std::string>& addresses);
bool AppendRcpRecipient(const std::filesystem::path& path, std::string_view address);

// The lines of an envelope (line ends removed). False when it cannot be read.
bool ReadRcpLines(const std::filesystem::path& path, std::vector<std::string>& lines);

// True for a "Recipient: " line (any case); `address` gets the text after it.
bool ParseRecipientLine(std::string_view line, std::string& address);

// The addresses of the recipient lines of an envelope's lines.
std::vector<std::string> RcpRecipients(const std::vector<std::string>& lines);

}  // namespace orvel::receiver
