// Test helper: takes the lock file named by argv[1], says "locked" on
// standard output and keeps the lock until it is killed or its standard
// input closes.
#include <unistd.h>
#include <cstdio>

#include "platform/lock/file_lock.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lock_holder <lock file>\n");
    return 2;
  }
  orvel::platform::FileLock lock;
  if (orvel::platform::TryLockFile(argv[1], lock) != orvel::platform::LockResult::kAcquired) {
    std::printf("busy\n");
    std::fflush(stdout);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
