// The list copy of a message: the message as the list's members get it.
// Header lines a list sets itself ("Sender:", "Resent-Message-Id:",
// "Resent-From:", "X-Unsub:", with their continuation lines) are dropped;
// with the list's header lines asked for, the list's own four are put at
// the end of the header. Everything else is copied byte for byte, line
// ends included; the new lines take the line end of the header's last line.
#pragma once

#include <filesystem>
#include <string>

namespace orvel::delivery {

struct ListHeaderLines {
  bool extend = true;      // ExtendHeader non-zero
  std::string list;        // the list's name before its at sign
  std::string domain;      // the domain of the list's address
  std::string message_id;  // the queued message's id, without brackets
};

// The four lines, each ended by `eol`.
std::string ListHeaderText(const ListHeaderLines& h, std::string_view eol);

enum class ListCopyResult { kOk, kNoSource, kFailed };

// Writes the list copy of `source` as `target` (through a temporary,
// flushed to disk before it takes its name).
ListCopyResult WriteListCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                             const ListHeaderLines& h);

}  // namespace orvel::delivery
