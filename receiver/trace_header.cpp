/*
 * Produces the trace header text from one set of TraceValues, either as the fixed Received field
 * or by filling in a template. The template is first cut into lines; each then runs through
 * LineExpander, a small state machine that starts afresh per line, so a block cannot reach into
 * the next one. The finished lines are joined as header text or set aside by their field name.
 */
#include "receiver/trace_header.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "common/spool/spool_names.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::receiver {

using platform::StartsWithNoCase;

namespace {

constexpr std::size_t kTemplatePiece = 255;

// The template's lines: split at LF (a CR before it dropped), each cut into
// pieces of at most 255 characters that count as lines of their own.
std::vector<std::string> TemplateLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool has_end = end != std::string_view::npos;
    if (!has_end) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      lines.emplace_back();  // an empty line is a comment
    }
    while (!line.empty()) {
      // A line of 300 characters gives pieces of 255 and 45. The second is judged by its own first
      // character, so a "'" there makes it a comment.
      lines.emplace_back(line.substr(0, kTemplatePiece));
      line.remove_prefix(std::min(line.size(), kTemplatePiece));
    }
    // Text that ends in a line feed adds no further empty line, as pos then equals the size and
    // the loop stops.
    pos = has_end ? end + 1 : end;
  }
  return lines;
}

// The block the expander currently stands in; kNone is plain text.
enum class Block { kNone, kRcv, kSnd, kPer };

// Fills in one template line at a time. It keeps a reference to the values, which must outlive it;
// Expand resets everything else, so one object serves many lines.
class LineExpander {
 public:
  LineExpander(const TraceValues& v) : v_(v) {}

  std::string Expand(std::string_view line) {
    out_.clear();
    state_ = Block::kNone;
    saved_ = Block::kNone;
    line_ = line;
    pos_ = 0;
    while (pos_ < line_.size()) {
      if (state_ != Block::kNone) {
        if (Holds(state_)) {
          const std::size_t close = line_.find('}', pos_);
          const std::size_t amp = line_.find('&', pos_);
          // Text is copied up to the "}" only if no "&" comes earlier; otherwise Ordinary handles
          // that "&" first and the loop returns here.
          if (close != std::string_view::npos && (amp == std::string_view::npos || close < amp)) {
            out_.append(line_.substr(pos_, close - pos_));
            // Closing a block goes back to the one around it: with one local recipient
            // "&RCV{a&PER{b}c}" passes from kRcv to kPer and back, and gives "abc".
            state_ = saved_;
            saved_ = Block::kNone;
            pos_ = close + 1;
            continue;
          }
        } else {
          SkipFailedBlock();
          continue;
        }
      }
      Ordinary();
    }
    return out_;
  }

 private:
  [[nodiscard]] bool Holds(Block b) const {
    switch (b) {
      case Block::kRcv:
        return v_.local_recipients > 0;
      case Block::kSnd:
        // Both kinds can hold together: of three recipients with two local, kRcv and kSnd are both
        // true.
        return v_.recipients.size() > v_.local_recipients;
      case Block::kPer:
        return v_.recipients.size() == 1;
      case Block::kNone:
        return true;
    }
    return true;
  }

  // Moves past a block whose condition fails, nested blocks included. In "&RCV{a&PER{b}c}d"
  // without a local recipient the first round passes the inner "}", the second the outer one, and
  // "d" is left to be written.
  void SkipFailedBlock() {
    for (;;) {
      const std::size_t open = line_.find('{', pos_);
      const std::size_t close = line_.find('}', pos_);
      if (open != std::string_view::npos && close != std::string_view::npos) {
        pos_ = close + 1;
        const std::size_t next = line_.find_first_of("&{", pos_);
        if (next != std::string_view::npos && line_[next] == '&') {
          state_ = Block::kNone;
          pos_ = next;
          return;
        }
        continue;
      }
      if (open == std::string_view::npos && close != std::string_view::npos) {
        state_ = Block::kNone;
        pos_ = close + 1;
        return;
      }
      pos_ = line_.size();  // no "}" left: the rest of the line is dropped
      return;
    }
  }

  // Copies plain text up to the next "&" and then either enters a block or fills in a variable.
  // Inside a block it is called only when an "&" precedes the "}" or no "}" is left.
  void Ordinary() {
    const std::size_t amp = line_.find('&', pos_);
    if (amp == std::string_view::npos) {
      out_.append(line_.substr(pos_));
      pos_ = line_.size();
      return;
    }
    out_.append(line_.substr(pos_, amp - pos_));
    pos_ = amp + 1;
    const std::string_view rest = line_.substr(pos_);
    if (StartsWithNoCase(rest, "RCV{")) {
      state_ = Block::kRcv;
      pos_ += 4;
      return;
    }
    if (StartsWithNoCase(rest, "SND{")) {
      state_ = Block::kSnd;
      pos_ += 4;
      return;
    }
    if (StartsWithNoCase(rest, "PER{")) {
      if (v_.recipients.size() == 1) {
        // One saved level is enough for a PER block inside RCV or SND.
        saved_ = state_;
        state_ = Block::kPer;
        pos_ += 4;
      } else {
        // A failing PER block is skipped right here, so kPer is never entered with a false
        // condition.
        const std::size_t close = line_.find('}', pos_);
        pos_ = close == std::string_view::npos ? line_.size() : close + 1;
      }
      return;
    }
    Variable(rest);
  }

  void Variable(std::string_view rest) {
    struct Name {
      std::string_view name;
      int id;
    };
    // The first name that fits the beginning wins, so a longer name must stand before its own
    // prefix: with ORIGIN first, "&ORIGIN-IP" would give the client host followed by "-IP".
    static constexpr Name kNames[] = {
        {"SENDER", 0},   {"RECIPIENT", 1}, {"SSLINFO", 2},  {"TLSINFO", 2},   {"ENVEJUGE", 3},
        {"UNIQID", 4},   {"SOFT-NAME", 5}, {"SOFT-VER", 6}, {"ORIGIN-IP", 7}, {"ORIGIN", 8},
        {"DATETIME", 9}, {"MTA-NAME", 10}, {"MSG-ID", 11},  {"HELO", 12},
    };
    for (const Name& n : kNames) {
      if (!StartsWithNoCase(rest, n.name)) continue;
      pos_ += n.name.size();
      switch (n.id) {
        case 0:
          out_ += v_.sender;
          break;
        case 1:
          // With several recipients nothing is written, so the variable does not show one
          // recipient the address of another.
          if (v_.recipients.size() == 1) out_ += v_.recipients.front();
          break;
        case 2:
          // Without TLS the blanks before the variable go too, so "ESMTP &TLSINFO;" becomes
          // "ESMTP;" with no gap.
          if (v_.tls_info.empty()) {
            while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
          } else {
            out_ += v_.tls_info;
          }
          break;
        case 3:
          out_ += v_.colon_flag ? "no" : "yes";
          break;
        case 4:
          out_ += UniqueMessageId(v_);
          break;
        case 5:
          out_ += kSoftName;
          break;
        case 6:
          out_ += kSoftVersion;
          break;
        case 7:
          out_ += v_.client_address;
          break;
        case 8:
          out_ += v_.client_host;
          break;
        case 9:
          out_ += v_.date_text;
          break;
        case 10:
          out_ += v_.local_name;
          break;
        case 11:
          out_ += common::MessageName(v_.msg_number);
          break;
        case 12:
          out_ += v_.helo_name;
          break;
      }
      return;
    }
    // No name fits: the "&" is written and pos_ stays right behind it, so "a & b" comes out
    // unchanged.
    out_ += '&';
  }

  const TraceValues& v_;
  std::string out_;
  std::string_view line_;
  std::size_t pos_ = 0;
  Block state_ = Block::kNone;
  Block saved_ = Block::kNone;
};

}  // namespace

std::string TlsInfoText(std::string_view version, std::string_view cipher) {
  return "(version=" + std::string(version) + ",cipher=" + std::string(cipher) + ")";
}

// The same message number, address, sender and date text give the same id. Empty when the HMAC
// call fails.
std::string UniqueMessageId(const TraceValues& v) {
  const std::string data = common::MessageName(v.msg_number) + v.client_address + v.sender;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_md5(), v.date_text.data(), static_cast<int>(v.date_text.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length) == nullptr) {
    return {};
  }
  return platform::LowerHex(digest, length);
}

std::string BuiltInTraceHeader(const TraceValues& v) {
  const std::string id = common::MessageName(v.msg_number) + "@" + v.local_name;
  std::string text = "Received: from " + v.helo_name + " (unverified [" + v.client_address + "]) by " +
                     v.local_name + "\r\n";
  const std::string soft = "(" + std::string(kSoftName) + " " + std::string(kSoftVersion) + ")";
  // The TLS text takes a line of its own, which moves the id to the next. Each added line starts
  // with a tab, because without it a mail reader would take the line for a new field.
  if (!v.tls_info.empty()) {
    text += "\t" + soft + " with ESMTP\r\n";
    text += "\t" + v.tls_info + "\r\n";
    text += "\tid <" + id + ">;\r\n";
  } else {
    text += "\t" + soft + " with ESMTP id <" + id + ">;\r\n";
  }
  text += "\t" + v.date_text + "\r\n";
  return text;
}

TraceHeader ExpandHeaderTemplate(std::string_view template_text, const TraceValues& v) {
  TraceHeader h;
  LineExpander expander(v);
  for (const std::string& line : TemplateLines(template_text)) {
    if (line.empty() || line[0] == '\r' || line[0] == '\n' || line[0] == '\'') continue;
    // Set before the expansion, so a template whose lines all come out empty still counts as used.
    h.template_used = true;
    const bool continued = line[0] == ' ' || line[0] == '\t';
    std::string out = expander.Expand(line);
    if (out.empty() || (out.size() == 1 && (out[0] == ' ' || out[0] == '\t'))) continue;
    // A variable can swallow the leading blank: "\t&TLSINFO(x)" without TLS expands to "(x)". The
    // tab is put back, or the line would no longer continue the field above it.
    if (continued && out[0] != line[0]) out.insert(out.begin(), line[0]);
    out += "\r\n";
    // A later line of the same field replaces the one kept before.
    if (StartsWithNoCase(out, "reply-to:")) {
      h.kept_reply_to = out;
    } else if (StartsWithNoCase(out, "sender:")) {
      h.kept_sender = out;
    } else if (StartsWithNoCase(out, "return-path:")) {
      h.kept_return_path = out;
    } else {
      h.text += out;
    }
  }
  return h;
}

}  // namespace orvel::receiver
