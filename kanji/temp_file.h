// The temporary file that file mode writes beside the file it converts.
#pragma once

#include <string>
#include <string_view>

namespace orvel::kanji {

enum class TempFileResult { kCreated, kAllNamesTaken, kFailed };

// Creates "qkcNNNNN.tmp" (five random digits) in the folder of `source`
// (the current folder when `source` has no "/"), readable and writable by
// the owner only. The file is created exclusively: a name that exists, also
// as a symbolic link, is passed over, so a planted name is never written
// through. Up to 16 names are tried. On kCreated, `path` and `fd` are set.
TempFileResult CreateTempBeside(std::string_view source, std::string& path, int& fd);

}  // namespace orvel::kanji
