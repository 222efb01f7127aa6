/*
 * Collects the changes a milter asks for in its replies and later applies them to a message's
 * envelope and message file. Take checks each reply and records it in the MilterChanges object;
 * only a replacement body goes to disk at once, piece by piece. ApplyMilterChanges then rewrites
 * the files, and only those the changes concern. It must run while the MilterChanges object lives,
 * since the destructor removes the body file the rewrite copies from.
 */
#include "receiver/milter_changes.h"

#include <fstream>
#include <system_error>

#include "common/spool/spool_envelope.h"
#include "platform/files/folder_lookup.h"

namespace orvel::receiver {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBlock = 65536;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Appends the file's bytes from `offset` on to `out`. False when it cannot
// be read. `ending` (when given) gets the last two bytes.
bool CopyFrom(const fs::path& path, std::uint64_t offset, std::ofstream& out, std::string* ending = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  std::string block(kCopyBlock, '\0');
  // The last, short read sets the fail state but still delivers bytes, so the count decides
  // whether there is a block to write.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    out.write(block.data(), got);
    if (ending != nullptr) {
      *ending += block.substr(0, static_cast<std::size_t>(got));
      // Trimmed after each block rather than taken from the last one, so a CR LF split between two
      // blocks is still seen whole.
      if (ending->size() > 2) ending->erase(0, ending->size() - 2);
    }
  }
  // Reaching the end sets eof and fail, which is normal here; only bad means a read error. Write
  // errors stay in the state of `out` for the caller to check.
  return !in.bad();
}

// The first two lines keep their places, the second being the return path, so an envelope with
// fewer is refused. With recipients r1 and r2 around another line X, the result is the two lines,
// X, r1, r2.
bool RewriteEnvelope(const MilterChanges& changes, const fs::path& envelope) {
  std::vector<std::string> lines;
  if (!common::ReadRcpLines(envelope, lines) || lines.size() < 2) return false;
  if (changes.sender().has_value()) lines[1] = common::ReturnPathLine(*changes.sender());
  // Lines that are no recipient line stay where they are; the recipients
  // follow them in their new order.
  std::vector<std::string> kept(lines.begin(), lines.begin() + 2);
  std::vector<std::string> recipients;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const common::ParsedRecipient parsed = common::ParseRecipientLine(lines[i]);
    if (parsed.written) {
      recipients.push_back(parsed.value);
    } else {
      kept.push_back(lines[i]);
    }
  }
  for (const std::string& r : ApplyRecipientChanges(changes.recipients(), std::move(recipients))) {
    kept.push_back(common::RecipientLine(r));
  }
  return common::PublishRcpLines(envelope, kept);
}

// Builds the new message beside the old one and renames it into place, so a failure on the way
// leaves the old message as it was.
bool RewriteMessage(const MilterChanges& changes, const MilterWorkFiles& files) {
  SpoolMessageHead head;
  if (!ReadMessageHead(files.message, head)) return false;
  ApplyHeaderChanges(changes.headers(), head.fields);
  bool ok = true;
  {
    // The stream has a block of its own so that it is closed before the rename.
    std::ofstream out(files.message_rebuilt, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const SpoolHeaderField& field : head.fields) out << field.text;
    if (changes.body_replaced()) {
      // The new body needs the empty line even where the old one had none.
      out << (head.separator.empty() ? std::string("\r\n") : head.separator);
      // The terminating line must follow a CR LF, as on the wire.
      std::string ending;
      ok = CopyFrom(changes.body_file(), 0, out, &ending);
      // An empty body needs nothing here, as the empty line before it already ends in CR LF. A
      // body ending in "abc" leaves "bc" and gets one.
      if (!ending.empty() && ending != "\r\n") out << "\r\n";
      out << ".\r\n";
    } else {
      // The old body is copied to the end of the file, so it brings its own terminating line.
      out << head.separator;
      ok = CopyFrom(files.message, head.body_offset, out);
    }
    // Flushed before the state is checked, or an error in the buffered rest would go unnoticed.
    out.flush();
    ok = ok && static_cast<bool>(out);
  }
  std::error_code ec;
  if (ok) fs::rename(files.message_rebuilt, files.message, ec);
  if (!ok || ec) {
    Remove(files.message_rebuilt);
    return false;
  }
  return true;
}

}  // namespace

// Strips outer blanks and one pair of angle brackets: " <a@b> " gives "a@b". "<>" is valid and
// gives an empty address, while a text that is empty without brackets is refused. `address` is
// untouched on false.
bool NormaliseMilterAddress(std::string_view text, std::string& address) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
    text = text.substr(1, text.size() - 2);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) {
      address.clear();
      return true;
    }
  }
  if (text.empty() || text.size() > kMaxMilterAddress) return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Compared as unsigned, so bytes from 0x80 up pass instead of counting as negative control
    // characters.
    if (u < 0x20 || u == 0x7f || c == '<' || c == '>') return false;
  }
  address = std::string(text);
  return true;
}

// A text that is no valid address matches nothing, not even itself.
bool SameMilterAddress(std::string_view a, std::string_view b) {
  std::string left;
  std::string right;
  if (!NormaliseMilterAddress(a, left) || !NormaliseMilterAddress(b, right)) return false;
  return platform::NameEqualNoCase(left, right);
}

bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126 || c == ':') return false;
  }
  return true;
}

// No blank is added after the colon. The value "a\n\nb" becomes "a", CR LF, tab, CR LF, tab, "b",
// CR LF: the tab keeps the empty line from ending the header.
std::string MilterFieldText(std::string_view name, std::string_view value) {
  // Line breaks at the end would end the header.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  std::string line(name);
  line += ':';
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // A CR LF pair is one line break, not two.
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    line += "\r\n";
    // A continuation line must start with a blank, or it would be a field
    // of its own (or the end of the header).
    if (i + 1 >= value.size() || !IsBlank(value[i + 1])) line += '\t';
  }
  line += "\r\n";
  std::string stuffed;
  common::StuffState state;
  common::WriteStuffed(line, state, stuffed);
  return stuffed;
}

MilterChanges::~MilterChanges() {
  if (body_replaced_ || body_failed_) Remove(body_file_);
}

bool MilterChanges::empty() const { return !changes_envelope() && !changes_message(); }

bool MilterChanges::Take(const milter::Reply& reply, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  switch (reply.code) {
    case milter::kReplyAddRcpt:
    case milter::kReplyAddRcptPar:
    case milter::kReplyDelRcpt: {
      std::string address;
      // "<>" normalises to an empty address, which is no recipient; as a sender it is accepted
      // below.
      if (!NormaliseMilterAddress(reply.text, address) || address.empty()) {
        return refuse("not an address");
      }
      recipients_.push_back({reply.code != milter::kReplyDelRcpt, std::move(address)});
      return true;
    }
    case milter::kReplyChgFrom: {
      std::string address;
      if (!NormaliseMilterAddress(reply.text, address)) return refuse("not an address");
      sender_ = std::move(address);
      return true;
    }
    case milter::kReplyAddHeader:
    case milter::kReplyChgHeader:
    case milter::kReplyInsHeader: {
      if (!IsFieldName(reply.name)) return refuse("not a field name");
      MilterHeaderChange change;
      change.kind = reply.code == milter::kReplyAddHeader   ? MilterHeaderChange::kAdd
                    : reply.code == milter::kReplyChgHeader ? MilterHeaderChange::kChange
                                                            : MilterHeaderChange::kInsert;
      change.index = reply.index;
      change.name = reply.name;
      change.value = reply.value;
      headers_.push_back(std::move(change));
      return true;
    }
    case milter::kReplyReplBody: {
      // Once a piece is lost the body has a gap, so later pieces are refused too.
      if (body_failed_) return refuse("body file not written");
      // The first piece empties the file, later ones are appended.
      std::ofstream out(body_file_, std::ios::binary | (body_replaced_ ? std::ios::app : std::ios::trunc));
      std::string stuffed;
      // The stuffing state is a member because a line may end in one piece and the next begin with
      // a dot in another.
      common::WriteStuffed(reply.text, body_stuffing_, stuffed);
      out << stuffed;
      out.flush();
      body_replaced_ = true;
      if (!out) {
        body_failed_ = true;
        return refuse("body file not written");
      }
      return true;
    }
    default:
      return true;
  }
}

void ApplyHeaderChanges(const std::vector<MilterHeaderChange>& changes,
                        std::vector<SpoolHeaderField>& fields) {
  for (const MilterHeaderChange& c : changes) {
    SpoolHeaderField field{c.name, MilterFieldText(c.name, c.value)};
    switch (c.kind) {
      case MilterHeaderChange::kAdd:
        fields.push_back(std::move(field));
        break;
      case MilterHeaderChange::kInsert: {
        // An index past the end appends: with 5 fields, 9 becomes 5. Index 0 inserts before the
        // first field.
        const std::size_t at = c.index < fields.size() ? c.index : fields.size();
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), std::move(field));
        break;
      }
      case MilterHeaderChange::kChange: {
        const std::uint32_t wanted = c.index == 0 ? 1 : c.index;
        std::uint32_t seen = 0;
        auto it = fields.begin();
        for (; it != fields.end(); ++it) {
          // Only fields of the same name are counted. For index 2 in Received, Subject, Received
          // the third field is met.
          if (platform::NameEqualNoCase(it->name, c.name) && ++seen == wanted) break;
        }
        if (it == fields.end()) {
          if (!c.value.empty()) fields.push_back(std::move(field));
        } else if (c.value.empty()) {
          // An empty value deletes the field, so later changes count the remaining ones of that
          // name from 1 again.
          fields.erase(it);
        } else {
          // The field keeps the name as the message spelt it.
          it->text = MilterFieldText(it->name, c.value);
        }
        break;
      }
    }
  }
}

// Changes apply in order of arrival, so a removal also takes out an address added earlier. It
// removes every match, while an addition does not look for duplicates.
std::vector<std::string> ApplyRecipientChanges(const std::vector<MilterRecipientChange>& changes,
                                               std::vector<std::string> recipients) {
  for (const MilterRecipientChange& c : changes) {
    if (c.add) {
      recipients.push_back(c.address);
      continue;
    }
    std::erase_if(recipients, [&](const std::string& r) { return SameMilterAddress(r, c.address); });
  }
  return recipients;
}

bool ApplyMilterChanges(const MilterChanges& changes, const MilterWorkFiles& files) {
  // Checked before anything is written, so a failed body leaves both files alone.
  if (changes.body_failed()) return false;
  if (changes.changes_envelope() && !RewriteEnvelope(changes, files.envelope)) return false;
  if (changes.changes_message() && !RewriteMessage(changes, files)) return false;
  return true;
}

}  // namespace orvel::receiver
