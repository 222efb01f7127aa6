// header.dat templates: variables, blocks and continuation lines, with one
// or two recipients.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "receiver/trace_header.h"

// Expands the input as template text twice over one set of fixed values and ignores the results,
// so only a crash or hang fails a run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::receiver;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TraceValues values;
  values.sender = "a@b.test";
  values.recipients = {"x@example.test"};
  values.local_recipients = 1;
  values.client_address = "192.0.2.7";
  values.date_text = "Mon, 01 Jan 2024 00:00:00 +0000";
  ExpandHeaderTemplate(text, values);
  // local_recipients stays 1, so the second pass has two recipients with only one counted as
  // local.
  values.recipients.push_back("y@far.test");
  ExpandHeaderTemplate(text, values);
  return 0;
}
