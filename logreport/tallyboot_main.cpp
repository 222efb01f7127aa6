// tallyboot: starts the front end tallyrawin from its own folder and ends at
// once, without a window of its own.
#include <filesystem>
#include <iostream>
#include <string>

#include "logreport/program_files.h"
#include "platform/paths/program_folder.h"
#include "platform/process/detached.h"

int main() {
  namespace platform = orvel::platform;
  platform::DetachedOptions options;
  options.argv = {platform::ExecutableFolder() + std::string(orvel::logreport::kFrontEndProgram)};
  std::error_code ec;
  options.working_dir = std::filesystem::current_path(ec);
  std::string error;
  if (platform::StartDetached(options, nullptr, &error) < 0) {
    std::cerr << "tallyboot: " << error << '\n';
    return 1;
  }
  return 0;
}
