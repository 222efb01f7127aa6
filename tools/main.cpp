// orvlsc: start, stop and query services by name.
#include <iostream>
#include <string>
#include <vector>

#include "platform/root/root.h"
#include "tools/service_control.h"

int main(int argc, char** argv) {
  orvel::platform::InitRoot();
  std::vector<std::string> words(argv + 1, argv + argc);
  return orvel::tools::RunServiceControl(words, std::cout, std::cerr);
}
