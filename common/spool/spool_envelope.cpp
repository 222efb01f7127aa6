/*
 * Builds, writes and parses envelope files. The line builders feed EnvelopeLines, and both the
 * text of a new file and a published envelope come from it, so the layout is set in one place. A
 * file is either grown in place, with CreateRcpFile first and AppendRcpRecipients after it, or
 * replaced whole through PublishRcpLines. Reading runs from ReadRcpLines to ParseEnvelopeLines,
 * which hands the lines after the second to ParseRecipientLine and keeps one of its two readings.
 */
#include "common/spool/spool_envelope.h"

#include <fcntl.h>

#include <cstdio>

#include "common/spool/spool_names.h"
#include "platform/files/fd_write.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {

namespace {

constexpr std::string_view kMessageIdWord = "Message-ID: ";
constexpr std::string_view kReturnPathWord = "Return-path: ";
constexpr std::string_view kRecipientWord = "Recipient: ";
// The delivery agent's test of a recipient line: the word and its colon.
constexpr std::string_view kRecipientTag = "Recipient:";

// Writes the text and closes the file; false when any byte could not be
// written out.
bool WriteAndClose(platform::UniqueFile file, std::string_view text) {
  // A failure is only noted here, not returned at once, so the file is closed in every case.
  bool ok = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  // fwrite may leave the text in the buffer; an error such as a full disk can first show at the
  // flush or the close, so both results count.
  if (std::fflush(file.get()) != 0) ok = false;
  if (std::fclose(file.release()) != 0) ok = false;
  return ok;
}

std::string_view CutAtLineEnd(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// The text between the first "<" and the next ">", or, without "<", the
// text up to the first ">": the envelope file's own reading of a recipient
// line, which never leaves a ">" in the address the SMTP client sends.
std::string_view StripAngles(std::string_view text) {
  if (const std::size_t open = text.find('<'); open != std::string_view::npos) {
    text.remove_prefix(open + 1);
  }
  if (const std::size_t close = text.find('>'); close != std::string_view::npos) {
    text = text.substr(0, close);
  }
  return text;
}

// The delivery agent's address and domain of a line.
void TakeDeliveredAddress(std::string_view raw, ParsedRecipient& out) {
  const bool tagged = platform::StartsWithNoCase(raw, kRecipientTag);
  std::string_view address = raw;
  if (tagged) {
    // The tag holds no blank, so a first blank can only lie behind the colon.
    const std::size_t blank = raw.find(' ');
    // Without a blank the address follows the colon directly.
    address = blank == std::string_view::npos ? raw.substr(kRecipientTag.size()) : raw.substr(blank + 1);
  }
  out.address = std::string(StripAngles(CutAtLineEnd(address)));

  if (!tagged && raw.find('@') == std::string_view::npos) return;
  // The domain comes from the raw line and not from the stripped address, which is why ">" is
  // among the characters that end it.
  const std::string_view source = CutAtLineEnd(raw);
  const std::size_t at = source.find('@');
  if (at == std::string_view::npos) return;
  const std::string_view domain = source.substr(at + 1);
  out.domain = std::string(domain.substr(0, domain.find_first_of("> \r\n\a\b\f\t\v")));
}

}  // namespace

std::string MessageIdLine(std::string_view message_id) {
  std::string line(kMessageIdWord);
  line += '<';
  line += message_id;
  line += '>';
  return line;
}

std::string MessageIdLine(std::uint32_t number, std::string_view host) {
  return MessageIdLine(MessageName(number) + "@" + std::string(host));
}

// An empty sender leaves the blank after the colon in place. SenderOf tests for the word with that
// blank, so writer and reader must keep it alike.
std::string ReturnPathLine(std::string_view sender) {
  return std::string(kReturnPathWord) + std::string(sender);
}

std::string RecipientLine(std::string_view address) {
  return std::string(kRecipientWord) + std::string(address);
}

std::vector<std::string> EnvelopeLines(const EnvelopeFile& envelope) {
  std::vector<std::string> lines;
  lines.reserve(envelope.recipients.size() + 2);
  lines.push_back(envelope.message_id_line);
  lines.push_back(envelope.return_path_line);
  for (const std::string& address : envelope.recipients) lines.push_back(RecipientLine(address));
  return lines;
}

std::string EnvelopeText(const EnvelopeFile& envelope) {
  return platform::JoinLines(EnvelopeLines(envelope), platform::LineEnd::kCrLf);
}

// Each line brings its own CR LF, so texts appended one after the other stay separate lines. An
// empty list gives an empty text.
std::string RecipientText(const std::vector<std::string>& addresses) {
  std::string text;
  for (const std::string& address : addresses) {
    text += RecipientLine(address);
    text += "\r\n";
  }
  return text;
}

bool ReadRcpLines(const std::filesystem::path& path, std::vector<std::string>& lines) {
  return platform::ReadTextLines(path, lines);
}

// The result is a view into `line` and must not outlive its characters. A line that ends with its
// first blank gives an empty value, which differs from none.
std::optional<std::string_view> LineValue(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  return line.substr(blank + 1);
}

std::string SenderOf(std::string_view return_path_line) {
  if (!platform::StartsWithNoCase(return_path_line, kReturnPathWord)) return {};
  return std::string(return_path_line.substr(kReturnPathWord.size()));
}

EnvelopeHead ParseEnvelopeHead(std::string_view line1, std::string_view line2) {
  EnvelopeHead head;
  line1 = CutAtLineEnd(line1);
  if (const std::size_t at = line1.find('@'); at != std::string_view::npos) {
    const std::string_view host = line1.substr(at + 1);
    head.host = std::string(host.substr(0, host.find('>')));
  }
  if (const std::size_t open = line1.find('<'); open != std::string_view::npos) {
    const std::string_view id = line1.substr(open + 1);
    head.msg_id = std::string(id.substr(0, id.find('>')));
  }
  // Without "@" the search gives npos, and the whole msg_id becomes the queue_id.
  head.queue_id = head.msg_id.substr(0, head.msg_id.find('@'));
  line2 = CutAtLineEnd(line2);
  if (const std::size_t blank = line2.find(' '); blank != std::string_view::npos) {
    const std::string_view from = line2.substr(blank + 1);
    head.from = std::string(from.substr(0, from.find(' ')));
  }
  return head;
}

ParsedRecipient ParseRecipientLine(std::string_view line) {
  ParsedRecipient out;
  if (platform::StartsWithNoCase(line, kRecipientWord)) {
    out.written = true;
    out.value = std::string(line.substr(kRecipientWord.size()));
  }
  TakeDeliveredAddress(line, out);
  return out;
}

std::vector<std::string> RcpRecipients(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // Skips the two identity lines by position, whatever they hold; with fewer than three lines the
  // result is empty.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    ParsedRecipient parsed = ParseRecipientLine(lines[i]);
    if (parsed.written) out.push_back(std::move(parsed.value));
  }
  return out;
}

EnvelopeFile ParseEnvelopeLines(const std::vector<std::string>& lines, EnvelopeReading reading) {
  EnvelopeFile out;
  if (!lines.empty()) out.message_id_line = lines[0];
  if (lines.size() > 1) out.return_path_line = lines[1];
  if (reading == EnvelopeReading::kAsWritten) {
    out.recipients = RcpRecipients(lines);
    return out;
  }
  for (std::size_t i = 2; i < lines.size(); ++i) {
    ParsedRecipient parsed = ParseRecipientLine(lines[i]);
    // Drops lines that yield no address, such as an empty line at the end of an envelope edited by
    // hand.
    if (!parsed.address.empty()) out.recipients.push_back(std::move(parsed.address));
  }
  return out;
}

bool ReadEnvelopeFile(const std::filesystem::path& path, EnvelopeFile& out, EnvelopeReading reading) {
  std::vector<std::string> lines;
  const bool read = ReadRcpLines(path, lines);
  // `out` is replaced even when the result is false, so the caller has to test the result before
  // using it. An envelope with a head and no recipients counts as read.
  out = ParseEnvelopeLines(lines, reading);
  return read && lines.size() >= 2;
}

RcpCreate CreateRcpFile(const std::filesystem::path& path, std::uint32_t number, std::string_view host,
                        std::string_view sender, platform::UniqueFd& kept) {
  // O_APPEND sends each write to the end of the file wherever the offset stands, so reading back
  // through this descriptor cannot make a later append overwrite lines. O_RDWR allows that
  // reading, and O_TRUNC drops what an earlier file of this name held.
  kept.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
  if (!kept.valid()) return RcpCreate::kCreateFailed;
  EnvelopeFile head;
  head.message_id_line = MessageIdLine(number, host);
  head.return_path_line = ReturnPathLine(sender);
  // After kFlushFailed the file still exists and `kept` still holds it open; clearing up is left
  // to the caller.
  return platform::WriteAll(kept.get(), EnvelopeText(head)) ? RcpCreate::kOk : RcpCreate::kFlushFailed;
}

bool AppendRcpRecipients(int fd, const std::vector<std::string>& addresses) {
  return platform::WriteAll(fd, RecipientText(addresses));
}

bool ReadRcpLines(int fd, std::vector<std::string>& lines) {
  // Cleared first, so a failed read does not leave the lines of an earlier one.
  lines.clear();
  std::string text;
  if (!platform::ReadAllFrom(fd, 0, text)) return false;
  lines = platform::SplitLines(text);
  return true;
}

RcpCreate CreateRcpFile(const std::filesystem::path& path, std::uint32_t number, std::string_view host,
                        std::string_view sender) {
  platform::UniqueFile file(std::fopen(path.c_str(), "wb"));
  if (!file) return RcpCreate::kCreateFailed;
  EnvelopeFile head;
  head.message_id_line = MessageIdLine(number, host);
  head.return_path_line = ReturnPathLine(sender);
  // After kFlushFailed the file is closed but stays on disk, perhaps with part of its head.
  return WriteAndClose(std::move(file), EnvelopeText(head)) ? RcpCreate::kOk : RcpCreate::kFlushFailed;
}

bool AppendRcpRecipients(const std::filesystem::path& path, const std::vector<std::string>& addresses) {
  // Mode "ab" creates a missing file, which would then hold recipients without the two identity
  // lines; CreateRcpFile has to come first.
  platform::UniqueFile file(std::fopen(path.c_str(), "ab"));
  if (!file) return false;
  return WriteAndClose(std::move(file), RecipientText(addresses));
}

bool AppendRcpRecipient(const std::filesystem::path& path, std::string_view address) {
  return AppendRcpRecipients(path, {std::string(address)});
}

bool PublishRcpLines(const std::filesystem::path& target, const std::vector<std::string>& lines,
                     platform::Flush flush) {
  return platform::WriteTextFile(target, lines, platform::LineEnd::kCrLf, 0666, flush);
}

bool PublishEnvelope(const std::filesystem::path& target, const EnvelopeFile& envelope,
                     platform::Flush flush) {
  return PublishRcpLines(target, EnvelopeLines(envelope), flush);
}

bool PublishEnvelope(const std::filesystem::path& target, std::string_view msg_id, std::string_view from,
                     const std::vector<std::string>& recipients) {
  EnvelopeFile envelope;
  // `msg_id` comes without angle brackets, as ParseEnvelopeHead gives it, because MessageIdLine
  // adds them.
  envelope.message_id_line = MessageIdLine(msg_id);
  envelope.return_path_line = ReturnPathLine(from);
  envelope.recipients = recipients;
  return PublishEnvelope(target, envelope);
}

}  // namespace orvel::common
