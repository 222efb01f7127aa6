// A program without root rights asking for machine-account changes through
// the layer, the way the web manager does:
//   sysacct_client HELPER add ACCOUNT FULLNAME GROUPS < PASSWORD
//   sysacct_client HELPER check ACCOUNT MAILGROUP < PASSWORD
// prints the status code the layer returns.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/accounts/account_admin.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 4 && args.size() != 5) return 2;
  std::string password;
  std::getline(std::cin, password);
  const orvel::platform::SystemAccounts accounts(args[0]);
  int status = -1;
  if (args[1] == "add" && args.size() == 5) {
    std::vector<std::string> groups;
    std::stringstream list(args[4]);
    for (std::string g; std::getline(list, g, ',');) groups.push_back(g);
    status = accounts.AddUser(args[2], password, args[3], "", groups, false);
  } else if (args[1] == "check") {
    status = accounts.CheckPassword(args[2], password, args[3]);
  }
  std::cout << status << "\n";
  return 0;
}
