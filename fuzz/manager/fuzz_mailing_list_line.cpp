// The account manager's list import line: any bytes are read without a
// crash, and a line that reads is written back (password scrambled) and
// read again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "manager/alias_list_views.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // A line as the importer hands it over: no line end inside.
  const std::size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  std::string list;
  orvel::common::ListSettings first;
  if (!orvel::manager::ParseMailingListLine(line, list, first)) return 0;
  std::string written = orvel::manager::FormatMailingListLine(list, first);
  written.resize(written.size() - 2);  // CR LF
  std::string again_list;
  orvel::common::ListSettings again;
  if (!orvel::manager::ParseMailingListLine(written, again_list, again)) std::abort();
  if (again_list != list || again.list_password != first.list_password || again.ml_token != first.ml_token ||
      again.auto_module != first.auto_module || again.who_can_send != first.who_can_send ||
      again.max_divide != first.max_divide || again.domain_divide != first.domain_divide ||
      again.ml_id != first.ml_id)
    std::abort();
  return 0;
}
