// The IMAP4 server's start routine: settings, spool wait, the start marker,
// spool folders, settings dump, then the service loop that runs the
// listener until the service stops.
#pragma once

#include <cstdint>
#include <filesystem>

#include "imap4/imap4_settings.h"

namespace orvel::imap4 {

inline constexpr const char* kStartMarker = "imapstart";

// The settings' derivation (imap4_settings.h) wired to this server's trace
// log and mailbox store. ServiceStart calls it after the second block;
// tests call it on values of their own.
void DeriveSettings(Imap4Settings& s);

// ServiceStart: called by the service frame on the service thread (service
// or "-debug"); returns when the service has stopped or could not start.
void ServiceStart(std::uint32_t argc, char** argv);

// The start marker imapstart in the program folder: an old one is deleted
// and an empty one made, so that its time is this start's (mailbox locks
// and rid files older than it belong to an earlier run). false when it
// could not be made.
bool WriteStartMarker(const std::filesystem::path& program_folder);

}  // namespace orvel::imap4
