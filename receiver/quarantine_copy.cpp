/*
 * Copies a message and its envelope into a quarantine folder, under names built from the message
 * number.
 */
#include "receiver/quarantine_copy.h"

#include <system_error>

#include "common/spool/spool_names.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace fs = std::filesystem;

fs::path ViruslogFolder() { return fs::path(Settings().spool_root) / "viruslog"; }

bool KeepQuarantineCopy(const fs::path& folder, std::uint32_t number, const fs::path& message,
                        const fs::path& envelope, const std::vector<std::string>& notes) {
  std::error_code ec;
  // The error is not checked here: without the folder, the copy below fails and clears ok.
  fs::create_directories(folder, ec);
  const std::string base = common::MessageName(number);
  bool ok = fs::copy_file(message, folder / common::MessageFileName(base), fs::copy_options::none, ec);
  std::string text;
  if (!platform::ReadFile(envelope, text)) return false;
  text += "\r\n";
  for (const std::string& note : notes) text += note + "\r\n";
  // PublishFile stands before ok so that the envelope copy is attempted even when the message copy
  // failed; true needs both.
  return platform::PublishFile(folder / common::EnvelopeFileName(base), text, false) && ok;
}

}  // namespace orvel::receiver
