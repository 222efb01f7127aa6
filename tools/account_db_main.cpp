// orvlacct: see tools/account_db_command.h.
#include <iostream>
#include <string>
#include <vector>

#include "platform/root/root.h"
#include "tools/account_db_command.h"

// Standard input is read for `set` alone, so `delete` does not wait for a line; InitRoot comes
// before the command looks up settings.
int main(int argc, char** argv) {
  orvel::platform::InitRoot();
  const std::vector<std::string> words(argv + 1, argv + argc);
  std::string input;
  if (words.size() > 0 && words[0] == "set") std::getline(std::cin, input);
  return orvel::tools::RunAccountDbCommand(words, input, std::cout, std::cerr);
}
