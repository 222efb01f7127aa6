#include "imap4/body_structure.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "imap4/command_line.h"
#include "imap4/envelope.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

using common::MimeEntity;
using common::MimeTree;
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Octets of a described field that are read.
constexpr std::size_t kMaxDescribedField = std::size_t{1} << 20;
// Tags of a Content-Language field that are listed.
constexpr std::size_t kMaxLanguages = 1000;

// The fields a part's description takes, besides Content-Type.
constexpr std::string_view kPartFields[] = {
    "content-id",       "content-description", "content-transfer-encoding", "content-md5",
    "content-location", "content-language",    "content-disposition"};

std::string Trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

class Describer {
 public:
  Describer(const MimeTree& tree, const BodyStructureOptions& options)
      : tree_(tree), options_(options), chosen_flag_(tree.entities.size(), false) {}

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
        out += " " + Envelope(tree_.entities[message]) + " " + Describe(message);
      } else {
        // A message that was not walked (nested too deep, or the whole
        // message says it is one): its text as one plain part.
        out += " " + Envelope(std::string_view()) + " (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7bit\" " +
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
    std::string encoding = "\"7bit\"";  // the default of RFC 2045, as written there
    std::string md5 = "NIL";
    std::string disposition = "NIL";
    std::string language = "NIL";
    std::string location = "NIL";
  };

  [[nodiscard]] std::uint64_t Lines(std::size_t index) const { return tree_.entities[index].body_lines; }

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
    for (const auto& [name, raw] : tree_.entities[index].fields) {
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
        if (!tag.empty() && tags.size() < kMaxLanguages) tags.push_back(tag);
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

  // The filename of a disposition: a plain filename parameter, or the
  // pieces of an extended or split one (filename*, filename*0,
  // filename*1*, ...) joined in order, which win over the plain one; a
  // piece that is an encoded word is joined after a blank, as a folded
  // field would be. A value with an encoded piece keeps the extended form,
  // "charset'language'%XX", under the name "filename*", which tells a
  // client how to read it; its octets in their own charset would be text
  // no client could name.
  static bool Filename(const Parameters& parameters, std::pair<std::string, std::string>& filename) {
    const common::ParameterValue found = common::FindParameter(parameters, "filename", true);
    if (found.extended.empty()) {
      filename = {"filename", found.value};
    } else {
      filename = {"filename*", found.extended};
    }
    return found.found;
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
    std::pair<std::string, std::string> filename;
    if (Filename(d.parameters, filename)) kept.push_back(std::move(filename));
    // The type as written ("attachment", "Inline").
    return "(" + ImapString(d.written_type) + " " + ParameterList(kept) + ")";
  }

  const MimeTree& tree_;
  const BodyStructureOptions& options_;
  std::vector<std::size_t> chosen_;  // in the order they are printed
  std::vector<bool> chosen_flag_;
};

}  // namespace

common::MimeLimits DescribedWalk(common::MimeLimits limits) {
  // An address list of ENVELOPE may be long.
  limits.max_field = std::max<std::size_t>(limits.max_field, kMaxDescribedField);
  limits.keep_field = [](std::string_view name) {
    return IsEnvelopeField(name) ||
           std::find(std::begin(kPartFields), std::end(kPartFields), name) != std::end(kPartFields);
  };
  return limits;
}

std::string BodyStructureItem(const MimeTree& tree, const BodyStructureOptions& options) {
  std::string out = options.extensible ? "BODYSTRUCTURE " : "BODY ";
  if (tree.entities.empty()) return out + "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7bit\" 0 0)";
  Describer describer(tree, options);
  describer.Choose(0);
  return out + describer.Describe(0);
}

}  // namespace orvel::imap4
