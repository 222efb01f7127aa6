/*
 * Takes the lines of queue envelopes apart and writes envelopes back. The parsers cut views of the
 * caller's lines and copy just the results; a missing delimiter is no error but leaves a field
 * empty or lets it run to the line end. ReadNextRecipient steps through an open stream one
 * recipient at a time, ReadEnvelopeFile loads a whole file, and both rely on ParseRecipientLine,
 * so they agree on what an address is. Both writers end in PublishEnvelopeLines, whose line forms
 * these parsers read back.
 */
#include "delivery/envelope.h"

#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"

namespace orvel::delivery {

namespace {

// Folds only ASCII letters, by hand, so the match does not depend on the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string_view CutAtLineEnd(std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// The text between the first "<" and the next ">", or, without "<", the
// text up to the first ">".
std::string_view StripAngles(std::string_view text) {
  // The "<" goes first, so a ">" standing before it cannot end the address: "x> <a@b>" gives
  // "a@b".
  std::size_t open = text.find('<');
  if (open != std::string_view::npos) {
    text.remove_prefix(open + 1);
  }
  std::size_t close = text.find('>');
  if (close != std::string_view::npos) text = text.substr(0, close);
  return text;
}

}  // namespace

EnvelopeHead ParseEnvelopeHead(std::string_view line1, std::string_view line2) {
  EnvelopeHead head;
  line1 = CutAtLineEnd(line1);
  if (std::size_t at = line1.find('@'); at != std::string_view::npos) {
    std::string_view host = line1.substr(at + 1);
    head.host = std::string(host.substr(0, host.find('>')));
  }
  if (std::size_t open = line1.find('<'); open != std::string_view::npos) {
    std::string_view id = line1.substr(open + 1);
    head.msg_id = std::string(id.substr(0, id.find('>')));
  }
  head.queue_id = head.msg_id.substr(0, head.msg_id.find('@'));
  line2 = CutAtLineEnd(line2);
  // "Return-path: " with nothing after the blank gives an empty sender, the same result as a line
  // without any blank.
  if (std::size_t blank = line2.find(' '); blank != std::string_view::npos) {
    std::string_view from = line2.substr(blank + 1);
    head.from = std::string(from.substr(0, from.find(' ')));
  }
  return head;
}

RecipientLine ParseRecipientLine(std::string_view raw) {
  RecipientLine out;
  const bool recipient_word = StartsWithNoCase(raw, "Recipient:");
  std::string_view address;
  if (recipient_word) {
    std::size_t blank = raw.find(' ');
    // Without a blank the address follows the colon directly.
    address = blank == std::string_view::npos ? raw.substr(10) : raw.substr(blank + 1);
  } else {
    address = raw;
  }
  address = StripAngles(CutAtLineEnd(address));
  out.address = std::string(address);

  if (recipient_word || raw.find('@') != std::string_view::npos) {
    std::string_view source = CutAtLineEnd(raw);
    std::size_t at = source.find('@');
    if (at != std::string_view::npos) {
      std::string_view domain = source.substr(at + 1);
      std::size_t end = domain.find_first_of("> \r\n\a\b\f\t\v");
      out.domain = std::string(domain.substr(0, end));
    }
  }
  return out;
}

// An empty line in the stream still counts as read: the result is true and mTo is empty, so true
// alone does not promise an address.
bool ReadNextRecipient(RcpInfo& rcp) {
  std::string line;
  if (rcp.mRcpStream == nullptr || !rcp.mRcpStream->NextLine(line)) {
    rcp.mReadResult = false;
    return false;
  }
  RecipientLine parsed = ParseRecipientLine(line);
  rcp.mTo = std::move(parsed.address);
  rcp.mDomain = std::move(parsed.domain);
  rcp.mReadResult = true;
  return true;
}

bool ReadEnvelopeFile(const std::filesystem::path& path, EnvelopeFile& out) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(path, lines) || lines.size() < 2) return false;
  out.message_id_line = lines[0];
  out.return_path_line = lines[1];
  out.recipients.clear();
  for (std::size_t i = 2; i < lines.size(); ++i) {
    RecipientLine r = ParseRecipientLine(lines[i]);
    // Lines without an address are dropped here, so the list can be shorter than the file's
    // recipient lines. On false, `out` is left untouched.
    if (!r.address.empty()) out.recipients.push_back(std::move(r.address));
  }
  return true;
}

bool PublishEnvelopeLines(const std::filesystem::path& target, const EnvelopeFile& envelope) {
  std::vector<std::string> lines;
  lines.reserve(envelope.recipients.size() + 2);
  lines.push_back(envelope.message_id_line);
  lines.push_back(envelope.return_path_line);
  for (const std::string& r : envelope.recipients) lines.push_back("Recipient: " + r);
  return platform::WriteTextFile(target, lines, platform::LineEnd::kCrLf);
}

bool PublishEnvelope(const std::filesystem::path& target, std::string_view msg_id,
                     std::string_view from, const std::vector<std::string>& recipients) {
  EnvelopeFile e;
  e.message_id_line = "Message-ID: <" + std::string(msg_id) + ">";
  e.return_path_line = "Return-path: " + std::string(from);
  e.recipients = recipients;
  return PublishEnvelopeLines(target, e);
}

}  // namespace orvel::delivery
