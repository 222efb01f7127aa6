// A message text as a client sends it after DATA, through the end of data's
// header scan (also read on for the attachment mark) and its copy for an ordinary recipient and for a list
// that strips attachments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receiver/header_scan.h"
#include "receiver/message_copy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::receiver;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  HeaderScan scan;
  ScanHeaderText(text, true, scan);
  // Reading on into the parts for the attachment mark never changes what
  // the header gave.
  HeaderScanOptions whole;
  whole.read_receipt_wanted = true;
  whole.attachment_wanted = true;
  HeaderScan full;
  ScanMessageText(text, whole, full);
  if (full.message_id_domain != scan.message_id_domain || full.date != scan.date || full.from != scan.from ||
      full.subject != scan.subject || full.raw_subject != scan.raw_subject) {
    std::abort();
  }

  CopySettings settings;
  settings.msg_number = 1;
  settings.local_name = "mx.example.test";
  settings.sender = "a@b.test";
  settings.date_text = "Mon, 01 Jan 2024 00:00:00 +0000";
  ListAccess lists;
  lists.check_sender = [](std::string_view, std::string_view list, orvel::common::ListNumber* out,
                          bool take) {
    if (list != "ml@example.test") return 0;
    if (out != nullptr && take) {
      out->pattern = "[ml:%05d]";
      out->tag = "[ml:00001]";
      out->number = 1;
    }
    return 1;
  };
  lists.save_info = [](std::string_view) {
    ListAccess::SaveInfo info;
    info.folder = "/nonexistent/";
    info.url = "http://archive/";
    info.orign = true;
    return info;
  };
  CopyOutcome outcome;
  CopyRecipient ordinary;
  ordinary.address = "x@example.test";
  CopyMessageText(text, settings, ordinary, lists, outcome);
  CopyRecipient list;
  list.address = "ml@example.test";
  list.is_list = true;
  list.strip_attachments = true;
  CopyMessageText(text, settings, list, lists, outcome);
  return 0;
}
