/*
 * Looks request fields up by name and stores their values, guided by the header's field table. A
 * Field is both a row of that table and an index into the record's values. FindField gives the
 * Field of a posted name, and SetText cuts a text to the size in that Field's row.
 */
#include "usercgi/request.h"

#include <algorithm>
#include <map>

#include "platform/text/ascii_case.h"

namespace orvel::usercgi {
namespace {

static_assert(kFieldCount == 244, "the request has 229 named fields and 15 save marks");

const std::map<std::string, Field, std::less<>>& FieldIndex() {
  static const auto* index = [] {
    auto* m = new std::map<std::string, Field, std::less<>>();
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      // The first field of a name wins, as the table is searched in order.
      m->emplace(platform::LowerCopy(kFieldSpecs[i].name), static_cast<Field>(i));
    }
    return m;
  }();
  return *index;
}

}  // namespace

std::optional<Field> FindField(std::string_view name) {
  const auto& index = FieldIndex();
  auto it = index.find(platform::LowerCopy(name));
  if (it == index.end()) return std::nullopt;
  return it->second;
}

bool IsMultiLineField(Field f) {
  const FieldKind kind = SpecOf(f).kind;
  return kind == FieldKind::kLines || kind == FieldKind::kTableData;
}

// env, raw, boundary, command_line, post and the account source are left as they were.
void Request::Reset() {
  for (Value& v : values_) {
    v.text.clear();
    v.number = 0;
  }
  values_[Index(Field::domlisten)].number = 1;
  upload = {};
  log_deletions.clear();
  refused_fields.clear();
  form_token.clear();
}

void Request::SetText(Field f, std::string_view value) {
  const FieldSpec& spec = SpecOf(f);
  // The size counts a terminator: mode, with size 8, keeps at most 7 bytes.
  if (spec.kind != FieldKind::kTableData && spec.size > 0 && value.size() >= spec.size) {
    value = value.substr(0, spec.size - 1u);
  }
  values_[Index(f)].text.assign(value);
}

}  // namespace orvel::usercgi
