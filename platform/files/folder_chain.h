// Folders the administration programs make (the spool, the fixed part of the
// mailbox pattern, the own account database's folder): every level from
// the root down, so that a missing parent is made first.
#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

enum class ChainStop {
  kLast,      // every level, the last one included
  kUserName,  // up to the level before the first one beginning "%USERNAME%"
};

// Makes the folders of `path` (leading "%NAME%" parts expanded from the
// environment). An absolute path is made level by level from "/": a level
// that exists, or that may not be made for want of rights, is passed; any
// other failure (a level that is a file, a read-only file system ...) stops
// the walk and gives false (a level that is a file stops it one level
// further down). The last level's own failure is ignored, as the
// folder may be made later by whoever has the rights. A path that is not
// absolute (e.g. "%HOME%/..." patterns) makes nothing and gives true.
bool MakeFolderChain(std::string_view path, ChainStop stop = ChainStop::kLast);

}  // namespace orvel::platform
