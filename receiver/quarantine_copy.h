// Quarantine copies of a message that a check refused or found suspect:
// the message and its envelope under "B%010lu.MSG" and "B%010lu.RCP" in a
// folder (the spool's viruslog, or a folder a content rule names), with
// lines of explanation after the envelope's lines. A copy already there is
// never replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvel::receiver {

// The spool's quarantine folder ("<spool>/viruslog").
std::filesystem::path ViruslogFolder();

// Copies `message` and `envelope` into `folder` (created with its parents
// when missing); the envelope copy gets an empty line and then `notes`,
// one per line. False when a copy could not be made.
bool KeepQuarantineCopy(const std::filesystem::path& folder, std::uint32_t number,
                        const std::filesystem::path& message, const std::filesystem::path& envelope,
                        const std::vector<std::string>& notes);

}  // namespace orvel::receiver
