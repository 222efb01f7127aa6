// orvlbackup: saves the mail system's settings as REGEDIT4 text
// ("backup/orvl-ms.reg" below the current folder) and restores them.
#include <iostream>
#include <string>
#include <vector>

#include "backup/command_line.h"
#include "platform/root/root.h"

int main(int argc, char** argv) {
  orvel::platform::InitRoot();
  // The program name is no option: only the arguments after it count.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int rc = orvel::backup::RunBackupTool(args, std::cout, std::cerr);
  std::cout.flush();
  return rc;
}
