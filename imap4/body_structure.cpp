#include "imap4/body_structure.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "imap4/command_line.h"
#include "imap4/envelope.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

using common::MimeEntity;
using common::MimeTree;
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Octets of a part's header that are read for its fields.
constexpr std::uint64_t kMaxHeader = 64u << 10;
// Header fields of one part that are looked at.
constexpr std::size_t kMaxFields = 1000;
// Pieces of a split filename that are joined.
constexpr long kMaxFilenamePieces = 1000;

std::string Trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// What the walk of the text tells about one described entity.
struct Facts {
  std::string header;
  std::uint64_t lines = 0;
  char last = '\n';  // the last octet of the body
};

class Describer {
 public:
  Describer(const MimeTree& tree, const BodyStructureOptions& options)
      : tree_(tree),
        options_(options),
        chosen_flag_(tree.entities.size(), false),
        facts_(tree.entities.size()) {}

  void Choose(std::size_t index) {
    chosen_.push_back(index);
    chosen_flag_[index] = true;
    const MimeEntity& e = tree_.entities[index];
    if (e.encapsulated() && !e.children.empty()) {
      Choose(e.children[0]);
    } else if (e.multipart()) {
      for (std::size_t i = 0; i < e.children.size(); ++i) {
        if (i != 0 && chosen_.size() >= kMaxDescribedParts) break;
        Choose(e.children[i]);
      }
    }
  }

  // One pass over the text: each chosen entity's header and line count.
  void Gather(const MessageTextReader& read) {
    std::uint64_t at = 0;
    read(0, tree_.size(), [&](std::string_view piece) {
      const std::uint64_t piece_end = at + piece.size();
      for (const std::size_t index : chosen_) {
        const MimeEntity& e = tree_.entities[index];
        Facts& f = facts_[index];
        Take(piece, at, e.header_begin, std::min(e.body_begin, e.header_begin + kMaxHeader),
             [&](std::string_view s) { f.header.append(s); });
        Take(piece, at, e.body_begin, e.end, [&](std::string_view s) {
          f.lines += static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '\n'));
          f.last = s.back();
        });
      }
      at = piece_end;
    });
  }

  std::string Describe(std::size_t index) {
    const MimeEntity& e = tree_.entities[index];
    const Fields fields = ReadFields(index);
    if (e.multipart() && !e.children.empty()) {
      std::string out = "(";
      for (const std::size_t child : e.children) {
        if (!chosen_flag_[child]) break;
        out += Describe(child);
      }
      out += " " + ImapString(platform::UpperCopy(e.content_type.subtype));
      if (options_.extensible) {
        out += " " + ParameterList(e.content_type.parameters) + " " + fields.disposition + " " +
               fields.language + " " + fields.location;
      }
      return out + ")";
    }
    std::string type = e.content_type.type;
    std::string subtype = e.content_type.subtype;
    // A multipart without parts is read as text, as its part 1 is its body.
    if (e.multipart()) {
      type = "text";
      subtype = "plain";
    }
    std::string out = "(" + ImapString(platform::UpperCopy(type)) + " " +
                      ImapString(platform::UpperCopy(subtype)) + " " +
                      ParameterList(e.content_type.parameters) + " " + fields.id + " " + fields.description +
                      " " + fields.encoding + " " + std::to_string(e.end - e.body_begin);
    const std::uint64_t lines = Lines(index);
    if (type == "message" && subtype == "rfc822") {
      if (e.encapsulated() && !e.children.empty()) {
        const std::size_t message = e.children[0];
        out += " " + Envelope(facts_[message].header) + " " + Describe(message);
      } else {
        // A message that was not walked (nested too deep, or the whole
        // message says it is one): its text as one plain part.
        out += " " + Envelope({}) + " (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" " +
               std::to_string(e.end - e.body_begin) + " " + std::to_string(lines) + ")";
      }
      out += " " + std::to_string(lines);
    } else if (type == "text") {
      out += " " + std::to_string(lines);
    }
    if (options_.extensible) {
      out += " " + fields.md5 + " " + fields.disposition + " " + fields.language + " " + fields.location;
    }
    return out + ")";
  }

 private:
  // Each field printed ready (a string, a list or NIL).
  struct Fields {
    std::string id = "NIL";
    std::string description = "NIL";
    std::string encoding = "\"7BIT\"";
    std::string md5 = "NIL";
    std::string disposition = "NIL";
    std::string language = "NIL";
    std::string location = "NIL";
  };

  template <typename Sink>
  static void Take(std::string_view piece, std::uint64_t at, std::uint64_t begin, std::uint64_t end,
                   const Sink& sink) {
    const std::uint64_t piece_end = at + piece.size();
    if (begin >= end || piece_end <= begin || at >= end) return;
    const std::uint64_t from = std::max(at, begin) - at;
    const std::uint64_t to = std::min(piece_end, end) - at;
    sink(piece.substr(from, to - from));
  }

  [[nodiscard]] std::uint64_t Lines(std::size_t index) const {
    const MimeEntity& e = tree_.entities[index];
    const Facts& f = facts_[index];
    // A last line without a line end is a line too.
    return f.lines + (e.end > e.body_begin && f.last != '\n' ? 1 : 0);
  }

  static std::string ParameterList(const Parameters& parameters) {
    if (parameters.empty()) return "NIL";
    std::string out = "(";
    for (const auto& [name, value] : parameters) {
      if (out.size() > 1) out += ' ';
      out += ImapString(name) + " " + ImapString(value);
    }
    return out + ")";
  }

  [[nodiscard]] Fields ReadFields(std::size_t index) const {
    Fields out;
    for (const auto& [name, raw] : common::HeaderFields(facts_[index].header, kMaxFields)) {
      const std::string value = Trim(raw);
      if (name == "content-id") {
        out.id = ImapNString(value);
      } else if (name == "content-description") {
        out.description = ImapNString(value);
      } else if (name == "content-transfer-encoding") {
        if (!value.empty()) out.encoding = ImapString(value);
      } else if (name == "content-md5") {
        out.md5 = ImapNString(value);
      } else if (name == "content-location") {
        out.location = ImapNString(value);
      } else if (name == "content-language") {
        out.language = Languages(value);
      } else if (name == "content-disposition") {
        out.disposition = Disposition(value);
      }
    }
    return out;
  }

  // One tag as a string, several as a list.
  static std::string Languages(std::string_view value) {
    std::vector<std::string> tags;
    std::string tag;
    for (const char c : std::string(value) + ",") {
      if (c == ',' || c == ' ' || c == '\t') {
        if (!tag.empty() && tags.size() < kMaxFields) tags.push_back(tag);
        tag.clear();
      } else {
        tag += c;
      }
    }
    if (tags.empty()) return "NIL";
    if (tags.size() == 1) return ImapString(tags[0]);
    std::string out = "(";
    for (const std::string& t : tags) out += (out.size() > 1 ? " " : "") + ImapString(t);
    return out + ")";
  }

  // %XX escapes of an extended parameter value decoded.
  static std::string PercentDecoded(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '%' && i + 2 < value.size() &&
          std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
        out += static_cast<char>(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
        i += 2;
      } else {
        out += value[i];
      }
    }
    return out;
  }

  // The filename of a disposition: a plain filename parameter, or the
  // pieces of an extended or split one (filename*, filename*0,
  // filename*1*, ...) joined in order, which win over the plain one.
  static bool Filename(const Parameters& parameters, std::string& filename) {
    bool plain = false;
    std::map<long, std::pair<bool, std::string>> pieces;  // index: extended, value
    for (const auto& [name, value] : parameters) {
      if (name == "filename") {
        filename = value;
        plain = true;
        continue;
      }
      if (!name.starts_with("filename*")) continue;
      std::string_view rest = std::string_view(name).substr(9);
      const bool extended = rest.empty() || rest.back() == '*';
      if (!rest.empty() && rest.back() == '*') rest.remove_suffix(1);
      long number = 0;
      if (!rest.empty()) {
        if (rest.size() > 4 || rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
        number = std::strtol(std::string(rest).c_str(), nullptr, 10);
      }
      if (number < kMaxFilenamePieces) pieces.emplace(number, std::make_pair(extended, value));
    }
    if (pieces.empty()) return plain;
    filename.clear();
    bool first = true;
    for (const auto& [number, piece] : pieces) {
      std::string_view value = piece.second;
      if (piece.first && first) {
        // charset'language'text: the text (kept in its charset).
        const std::size_t quote = value.find('\'');
        const std::size_t second = quote == std::string_view::npos ? quote : value.find('\'', quote + 1);
        if (second != std::string_view::npos) value.remove_prefix(second + 1);
      }
      const std::string text = piece.first ? PercentDecoded(value) : std::string(value);
      // An encoded word is joined after a blank, as a folded field would be.
      if (!first && text.starts_with("=?")) filename += ' ';
      filename += text;
      first = false;
    }
    return true;
  }

  [[nodiscard]] std::string Disposition(std::string_view value) const {
    const common::ContentDisposition d = common::ParseContentDisposition(value);
    if (d.type.empty()) return "NIL";
    Parameters kept;
    if (options_.disposition_parameters != 0) {
      for (const auto& pair : d.parameters) {
        if (!pair.first.starts_with("filename")) kept.push_back(pair);
      }
    }
    std::string filename;
    if (Filename(d.parameters, filename)) kept.emplace_back("filename", filename);
    return "(" + ImapString(platform::UpperCopy(d.type)) + " " + ParameterList(kept) + ")";
  }

  const MimeTree& tree_;
  const BodyStructureOptions& options_;
  std::vector<std::size_t> chosen_;  // in the order they are printed
  std::vector<bool> chosen_flag_;
  std::vector<Facts> facts_;
};

}  // namespace

std::string BodyStructureItem(const MimeTree& tree, const MessageTextReader& read,
                              const BodyStructureOptions& options) {
  std::string out = options.extensible ? "BODYSTRUCTURE " : "BODY ";
  if (tree.entities.empty()) return out + "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 0 0)";
  Describer describer(tree, options);
  describer.Choose(0);
  describer.Gather(read);
  return out + describer.Describe(0);
}

}  // namespace orvel::imap4
