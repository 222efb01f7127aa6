// Internal: how mirror key paths become folders and files.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::mirror::detail {

// A key path text (possibly followed by a value name and extension) split
// at "\": the folder components and the text after the last "\" (empty for
// a key path with a trailing "\").
struct KeyText {
  std::vector<std::string> folders;
  std::string last;
};

// Splits and checks `text`: every folder component must be a safe name
// (not empty, ".", "..", no "/", no control character); `last` may be empty
// but must hold no "/" or control character. False when refused.
bool SplitKeyText(std::string_view text, KeyText& out);

// True when `value` can name a value: no "\", "/" or control character.
bool IsValueNameAcceptable(std::string_view value);

// <spool>/reg, with an existing "reg" folder found whatever its case.
std::filesystem::path MirrorRoot(std::string_view spool);

// The folder of existing components below the mirror root, each found
// whatever its case. False when a component is missing.
bool FindKeyFolder(std::string_view spool, const std::vector<std::string>& folders,
                   std::filesystem::path& out);

// The process's stop flag (null when none was handed over).
const std::atomic<bool>* StopFlag();

// The lock file of a value: `last` (the name the value's files start with)
// in lower case plus ".lck".
std::string LockFileName(std::string_view last);

}  // namespace orvel::mirror::detail
