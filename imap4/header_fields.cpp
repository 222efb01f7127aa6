#include "imap4/header_fields.h"

#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

// A field name longer than this matches no name.
constexpr std::size_t kMaxName = 998;

}  // namespace

HeaderFieldFilter::HeaderFieldFilter(const std::vector<std::string>& names, bool others)
    : names_(names), others_(others) {}

bool HeaderFieldFilter::Named(std::string_view name) const {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  for (const std::string& wanted : names_) {
    if (platform::EqualNoCase(name, wanted)) return true;
  }
  return false;
}

void HeaderFieldFilter::Decide(bool take, std::string& out) {
  decided_ = true;
  take_ = take;
  if (take_) out += head_;
  head_.clear();
}

void HeaderFieldFilter::Feed(std::string_view header, std::string& out) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    const char c = header[i];
    if (decided_) {
      // The rest of the line up to its LF goes as decided.
      std::size_t newline = header.find('\n', i);
      const std::size_t stop = newline == std::string_view::npos ? header.size() : newline + 1;
      if (take_) out.append(header.substr(i, stop - i));
      i = stop - 1;
      if (newline != std::string_view::npos) decided_ = false;
      continue;
    }
    head_ += c;
    if (head_.size() == 1 && (c == ' ' || c == '\t')) {
      Decide(last_field_, out);  // a continuation goes with its field
    } else if (c == ':') {
      last_field_ = Named(std::string_view(head_).substr(0, head_.size() - 1)) != others_;
      Decide(last_field_, out);
    } else if (c == '\n') {
      // The empty line ends the header and is always there; another line
      // without a colon belongs to no named field.
      const bool empty = head_ == "\n" || head_ == "\r\n";
      if (!empty) last_field_ = others_;
      Decide(empty || others_, out);
      decided_ = false;
    } else if (head_.size() > kMaxName) {
      last_field_ = others_;
      Decide(others_, out);
    }
  }
}

void HeaderFieldFilter::Finish(std::string& out) {
  if (!decided_ && !head_.empty()) Decide(others_, out);
  head_.clear();
}

}  // namespace orvel::imap4
