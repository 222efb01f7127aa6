// The item list of FETCH: the macros, the single items, the body sections
// with their part paths, header field lists and partial ranges, read
// from the command's text into a list the FETCH handler works through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailtext/mime_parts.h"

namespace orvel::imap4 {

enum class FetchKind {
  kUid,
  kFlags,
  kInternalDate,
  kSize,
  kEnvelope,
  kBody,           // BODY: the structure without extension data
  kBodyStructure,  // BODYSTRUCTURE
  kText,           // message text: RFC822*, BODY[...] and BODY.PEEK[...]
};

enum class FieldSelection { kAll, kNamed, kOthers };

struct FetchItem {
  FetchKind kind = FetchKind::kUid;
  // kText: the name the response gives the data, without the partial's
  // origin ("BODY[1.MIME]", "RFC822.HEADER", "BODY[HEADER.FIELDS (FROM)]").
  std::string name;
  bool peek = true;  // false: fetching it marks the message seen
  std::vector<std::uint32_t> path;
  common::SectionText text = common::SectionText::kAll;
  FieldSelection fields = FieldSelection::kAll;  // with text kHeader
  std::vector<std::string> field_names;
  bool partial = false;
  std::uint64_t origin = 0;
  std::uint64_t count = 0;
};

// More items than this make the list too complex.
inline constexpr std::size_t kMaxFetchItems = 98;

enum class ItemsResult { kOk, kBad, kTooMany };

// Reads an item list ("ALL", "FAST", "FULL", one item, or a parenthesised
// list). Unknown items and malformed sections are kBad. With `uid_mode`
// and no UID item, UID is put first.
ItemsResult ParseFetchItems(std::string_view text, bool uid_mode, std::vector<FetchItem>& items);

}  // namespace orvel::imap4
