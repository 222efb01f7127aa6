/*
 * Turns the arguments into Options and uses them to print the help or to hand over to the backup
 * or the restore, whose result becomes the exit code.
 */
#include "backup/command_line.h"

#include "backup/export_settings.h"
#include "backup/import_settings.h"
#include "common/settings/tool_registry.h"

namespace orvel::backup {

using namespace common::regedit4;

// Arguments are taken in order and the last one wins: "-i -o" ends as a backup.
Options ParseOptions(const std::vector<std::string>& args) {
  Options opt;
  for (const std::string& arg : args) {
    if (arg.size() < 2) continue;
    // The rest of the word is ignored, so "-import" equals "-i", while "--help" has '-' in second
    // place and does nothing.
    switch (arg[1]) {
      case '?':
      case 'h':
      case 'H':
        opt.help = true;
        break;
      case 'd':
      case 'D':
        opt.display = true;
        break;
      case 'i':
      case 'I':
        opt.import = true;
        break;
      case 'o':
      case 'O':
        opt.import = false;
        break;
      case 'v':
      case 'V':
        // "-v=2" gives "2"; "-v2" has no '=' and is ignored; "-v=" gives an empty text, which
        // RunBackupTool treats as no version.
        if (arg.size() >= 3 && arg[2] == '=') opt.version = arg.substr(3);
        break;
      default:
        break;
    }
  }
  return opt;
}

void PrintUsage(std::ostream& out) {
  static const char* const kLines[] = {
      "ORVLBACKUP 1.01 for Windows NT/2000/XP Command prompt",
      "Saves the mail system's settings as REGEDIT4 text and restores them.",
      "",
      "Usage:",
      " orvlbackup [-v=<server version>] [-o or -i] ",
      "",
      "<option>                                                       default value",
      "-v=           version of mail server (v1=1,v2=2,PRO=3)         undefine",
      "-o            backup (default)",
      "-i            restore",
      "-d            display mode                                     none",
      "-h | -?       help",
  };
  for (const char* line : kLines) out << line << '\n';
}

bool IsValidVersion(const std::string& version) {
  return !version.empty() && (version[0] == '1' || version[0] == '2' || version[0] == '3');
}

std::string VersionLabel(const std::string& version) {
  if (!version.empty() && version[0] == '3') return "PRO";
  return version;
}

// Help wins over every other option, and a missing version ends the run before the registry is
// opened. Only emptiness is tested here.
int RunBackupTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options opt = ParseOptions(args);
  if (opt.help) {
    PrintUsage(out);
    return kExitOk;
  }
  if (opt.version.empty()) {
    out << "The non-specification in the version.\n\n";
    PrintUsage(out);
    return kExitUsage;
  }
  ToolRegistry registry = ToolRegistry::FromStore();
  if (opt.import) return RestoreRegistry(opt, registry, out, err);
  return BackupRegistry(opt, registry, out, err);
}

}  // namespace orvel::backup
