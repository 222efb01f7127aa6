// orvlsysacct: see tools/account_helper.h.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/account_helper.h"

int main(int argc, char** argv) {
  // Nothing of the caller's environment reaches the tools this runs.
  ::clearenv();
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  ::umask(022);

  orvel::tools::AccountHelperPolicy policy;
  std::string error;
  if (!orvel::tools::LoadAccountHelperPolicy(policy, error)) {
    std::fprintf(stderr, "orvlsysacct: %s\n", error.c_str());
    return 2;
  }
  // Become root entirely, with no group of the caller, so that the tools
  // see an administrator and not a set-user-ID caller.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
    std::fprintf(stderr, "orvlsysacct: cannot take the rights it needs\n");
    return 2;
  }

  std::string input;
  for (int c; input.size() < 1024 && (c = std::getchar()) != EOF && c != '\n';) input += static_cast<char>(c);

  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string output;
  const int status = orvel::tools::RunAccountHelper(args, input, policy, output, error);
  if (status != 0) {
    std::fprintf(stderr, "orvlsysacct: %s\n", error.c_str());
    return status;
  }
  std::fputs(output.c_str(), stdout);
  return 0;
}
