// Command line of orvlbackup: each option is taken by its second character
// ("-o", "/o" and "xo" are the same option).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvel::backup {

struct Options {
  bool help = false;     // "?", "h", "H"
  bool display = false;  // "d", "D": show every line written or read
  bool import = false;   // "i", "I" (restore); "o", "O" export, the default
  std::string version;   // "v=<text>" / "V=<text>"
};

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the backup or restore was not done whole
inline constexpr int kExitUsage = 2;   // missing or invalid version

// The arguments after the program name.
Options ParseOptions(const std::vector<std::string>& args);

void PrintUsage(std::ostream& out);

// Only the version's first character counts: "1", "2" or "3".
bool IsValidVersion(const std::string& version);
// How the version is shown: "PRO" for 3, else the text as given.
std::string VersionLabel(const std::string& version);

// The whole program: parses, runs the export or import in the current folder
// and returns the exit code.
int RunBackupTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace orvel::backup
