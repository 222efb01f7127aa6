#include "delivery/generated_message.h"

#include <cerrno>
#include <filesystem>

#include "common/spool_names.h"
#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "platform/crashpoint/crashpoint.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

std::string QueueAnswerMessage(const std::string& stem, const NamedText& text_for,
                               const NamedEnvelope& envelope_for, std::string_view crash_point) {
  const fs::path stem_path(stem);
  const fs::path folder = stem_path.parent_path();
  const std::string stem_name = stem_path.filename().string();
  for (int n = 1; n <= kMaxAnswerNames; ++n) {
    const std::string name = n == 1 ? stem_name : stem_name + "-" + std::to_string(n);
    const std::string message = (folder / common::MessageFileName(name)).string();
    const std::string envelope = (folder / common::EnvelopeFileName(name)).string();
    // A name in use by a queued or claimed message of the same name is
    // never reused.
    if (FileExistsNoCase(folder.string(), common::EnvelopeFileName(name)) ||
        FileExistsNoCase(folder.string(), common::ClaimFileName(name)) ||
        FileExistsNoCase(folder.string(), common::MessageFileName(name))) {
      continue;
    }
    OwnerLock writing;
    if (!PublishDataLocked(message, text_for(name), /*overwrite=*/false, writing)) {
      if (errno == EEXIST) continue;
      VerboseTrace("Failed - write %s\n", message.c_str());
      return {};
    }
    platform::CrashPoint(crash_point);
    if (!common::PublishEnvelope(envelope, envelope_for(name))) {
      VerboseTrace("Failed - write %s\n", envelope.c_str());
      DeleteFileWait(message);
      return {};
    }
    return name;
  }
  return {};
}

}  // namespace orvel::delivery
