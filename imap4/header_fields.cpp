#include "imap4/header_fields.h"

#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

// Only the lines are looked at: the fields' values are not kept, and a
// line of no field does not end the header.
common::HeaderLimits LinesOnly() {
  common::HeaderLimits limits;
  limits.max_field = 0;
  limits.not_field_ends = false;
  return limits;
}

}  // namespace

HeaderFieldFilter::HeaderFieldFilter(const std::vector<std::string>& names, bool others)
    : names_(names), others_(others), reader_(LinesOnly()) {}

bool HeaderFieldFilter::Taken(common::HeaderLineKind kind) const {
  if (kind == common::HeaderLineKind::kEnd) return true;  // the empty line is always there
  if (kind == common::HeaderLineKind::kAfterEnd) return false;
  // A line of no field belongs to no named field.
  const std::string& name = reader_.current_name();
  bool named = false;
  for (const std::string& wanted : names_)
    named = named || (!name.empty() && platform::EqualNoCase(name, wanted));
  return named != others_;
}

void HeaderFieldFilter::Feed(std::string_view header, std::string& out) {
  reader_.Feed(header, [&](common::HeaderLineKind kind, std::string_view piece) {
    if (Taken(kind)) out.append(piece);
  });
  for (common::HeaderField field; reader_.Next(field);) {
  }
}

void HeaderFieldFilter::Finish(std::string& out) {
  reader_.Finish([&](common::HeaderLineKind kind, std::string_view piece) {
    if (Taken(kind)) out.append(piece);
  });
  for (common::HeaderField field; reader_.Next(field);) {
  }
}

}  // namespace orvel::imap4
