// orvlusercgi: the web manager, run by the web server once per request (or
// by an administrator with the request as arguments).
#include <filesystem>
#include <iostream>
#include <system_error>

#include "usercgi/program_frame.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  const int status =
      orvel::usercgi::RunUserCgi(orvel::usercgi::ProcessRequestSource(argc, argv), std::cout, current);
  std::cout.flush();
  return status;
}
