/*
 * Queues an answer message and its envelope under the first free name derived from a stem. One
 * folder listing rules out the names in use, then each candidate is claimed by publishing the
 * message without overwriting, and the envelope follows while the message's lock is held.
 */
#include "delivery/generated_message.h"

#include <cerrno>
#include <filesystem>
#include <set>

#include "common/spool/spool_names.h"
#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

std::string QueueAnswerMessage(const std::string& stem, const NamedText& text_for,
                               const NamedEnvelope& envelope_for, std::string_view crash_point) {
  const fs::path stem_path(stem);
  const fs::path folder = stem_path.parent_path();
  const std::string stem_name = stem_path.filename().string();
  // The names in use (any file of that base, in any case): one listing.
  std::set<std::string> taken;
  for (const std::string& entry :
       platform::ListMatching(folder, stem_name + "*", platform::EntryKind::kFiles)) {
    // Names are compared in lower case, so a file differing only in case also blocks a candidate.
    taken.insert(platform::LowerCopy(common::SpoolBaseName(entry)));
  }
  for (int n = 1; n <= kMaxAnswerNames; ++n) {
    std::string name = n == 1 ? stem_name : stem_name + "-" + std::to_string(n);
    if (taken.count(platform::LowerCopy(name)) != 0) continue;
    const std::string message = (folder / common::MessageFileName(name)).string();
    const std::string envelope = (folder / common::EnvelopeFileName(name)).string();
    OwnerLock writing;
    if (!PublishDataLocked(message, text_for(name), /*overwrite=*/false, writing)) {
      // Another writer took the name after the listing was made, so the next number is tried;
      // other errors end the attempt.
      if (errno == EEXIST) continue;
      VerboseTrace("Failed - write %s\n", message.c_str());
      return {};
    }
    platform::CrashPoint(crash_point);
    if (!common::PublishEnvelope(envelope, envelope_for(name))) {
      VerboseTrace("Failed - write %s\n", envelope.c_str());
      // A message must not stay behind without its envelope.
      DeleteFileWait(message);
      return {};
    }
    return name;
  }
  return {};
}

}  // namespace orvel::delivery
