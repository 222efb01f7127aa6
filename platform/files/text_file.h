// Text files: every reader accepts LF and CR LF line ends; writers choose
// CR LF (mail and spool files, envelopes, REGEDIT4 and rule files) or LF
// (log files).
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <string_view>

#include <vector>
#include "platform/files/atomic_file.h"

namespace orvel::platform {

enum class LineEnd { kCrLf, kLf };

// Splits text into lines at LF, dropping one CR before each LF. A last line
// without a line end is kept; a final line end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// Reads a whole file as bytes. False when it cannot be opened or read.
bool ReadFile(const std::filesystem::path& path, std::string& content);

// Reads a file's lines as SplitLines gives them. False when it cannot be
// opened or read (`lines` is then empty).
bool ReadTextLines(const std::filesystem::path& path, std::vector<std::string>& lines);

// Joins lines, each followed by the chosen line end.
std::string JoinLines(const std::vector<std::string>& lines, LineEnd end);

// Replaces `path` atomically with the lines (AtomicFile: temporary, fsync,
// rename, fsync of the folder). New files get `mode` (less the umask).
bool WriteTextFile(const std::filesystem::path& path, const std::vector<std::string>& lines, LineEnd end,
                   mode_t mode = 0666, Flush flush = Flush::kNow);

// Appends `line` and one LF to a log file (created when missing) with one
// write, so lines of concurrent writers never interleave. False on failure.
// The file stays open for the next line while its name still leads to it
// (a rotation that moves or removes it is seen at the next line).
bool AppendLogLine(const std::filesystem::path& path, std::string_view line);

enum class LogAppend {
  kWritten,      // the whole record is in the file
  kNotOpened,    // the file could not be opened or created
  kWriteFailed,  // it was open, but the record did not go in whole
};

// The same for a record written as given (its line ends included), for
// writers that must tell a log they cannot open from a failed write. A file
// it creates gets `mode` (less the umask).
LogAppend AppendLogRecord(const std::filesystem::path& path, std::string_view record, mode_t mode = 0666);

}  // namespace orvel::platform
