/*
 * Creates, extends and reads a message's envelope, a text file of CR LF lines. CreateRcpFile
 * writes the message ID and sender lines, and AppendRcpRecipients adds one line per recipient
 * after them. For reading, ReadRcpLines loads the lines and RcpRecipients picks the addresses out,
 * so RecipientLine and ParseRecipientLine must agree on the prefix.
 */
#include "receiver/rcp_file.h"

#include <cstdio>
#include <memory>

#include "platform/files/text_file.h"

namespace orvel::receiver {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes the lines, each followed by CR LF, and closes the file; false when
// any byte could not be written out.
bool WriteLinesAndClose(File file, const std::vector<std::string>& lines) {
  bool ok = true;
  for (const std::string& line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size() ||
        std::fwrite("\r\n", 1, 2, file.get()) != 2) {
      ok = false;
      break;
    }
  }
  // fwrite may only have filled the stdio buffer, so an error such as a full disk can first show
  // here or in fclose.
  if (std::fflush(file.get()) != 0) ok = false;
  // release() gives up ownership, so FileCloser does not close the file a second time.
  if (std::fclose(file.release()) != 0) ok = false;
  return ok;
}

// Folds ASCII letters only, whatever the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string MessageName(std::uint32_t number) {
  // The largest 32-bit number has ten digits, so "B", the digits and the NUL take 12 bytes. Number
  // 42 gives B0000000042.
  char text[16];
  std::snprintf(text, sizeof text, "B%010lu", static_cast<unsigned long>(number));
  return text;
}

std::string MessageIdLine(std::uint32_t number, std::string_view host) {
  return "Message-ID: <" + MessageName(number) + "@" + std::string(host) + ">";
}

std::string ReturnPathLine(std::string_view sender) {
  return "Return-path: " + std::string(sender);
}

std::string RecipientLine(std::string_view address) {
  return "Recipient: " + std::string(address);
}

RcpCreate CreateRcpFile(const std::filesystem::path& path, std::uint32_t number,
                        std::string_view host, std::string_view sender) {
  // "wb" empties a file already at this path.
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return RcpCreate::kCreateFailed;
  const bool ok = WriteLinesAndClose(std::move(file),
                                     {MessageIdLine(number, host), ReturnPathLine(sender)});
  return ok ? RcpCreate::kOk : RcpCreate::kFlushFailed;
}

bool AppendRcpRecipients(const std::filesystem::path& path,
                         const std::vector<std::string>& addresses) {
  // "ab" keeps the existing lines, but also creates a missing file, which then lacks the ID and
  // sender lines.
  File file(std::fopen(path.c_str(), "ab"));
  if (!file) return false;
  std::vector<std::string> lines;
  lines.reserve(addresses.size());
  for (const std::string& address : addresses) lines.push_back(RecipientLine(address));
  return WriteLinesAndClose(std::move(file), lines);
}

bool AppendRcpRecipient(const std::filesystem::path& path, std::string_view address) {
  return AppendRcpRecipients(path, {std::string(address)});
}

bool ReadRcpLines(const std::filesystem::path& path, std::vector<std::string>& lines) {
  return platform::ReadTextLines(path, lines);
}

bool ParseRecipientLine(std::string_view line, std::string& address) {
  // The space belongs to the prefix: "recipient: a" matches, "Recipient:a" does not. Without a
  // match, address is left untouched.
  constexpr std::string_view kPrefix = "Recipient: ";
  if (!StartsWithNoCase(line, kPrefix)) return false;
  address.assign(line.substr(kPrefix.size()));
  return true;
}

std::vector<std::string> RcpRecipients(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::string address;
  for (const std::string& line : lines) {
    // Addresses keep the order of the file, duplicates included.
    if (ParseRecipientLine(line, address)) out.push_back(address);
  }
  return out;
}

}  // namespace orvel::receiver
