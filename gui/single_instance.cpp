/*
 * Creates the run folder before trying the program's lock file in it, and returns the lock object
 * whether or not locking succeeded.
 */
#include "gui/single_instance.h"

#include <filesystem>
#include <string>

#include "platform/root/root.h"

namespace orvel::gui {

platform::FileLock HoldSingleInstance(std::string_view program) {
  std::error_code ec;
  std::filesystem::create_directories(platform::RunPath(), ec);
  platform::FileLock lock;
  platform::TryLockFile(platform::RunPath() / (std::string(program) + ".lock"), lock);
  return lock;
}

}  // namespace orvel::gui
