// The receiver's start routine: settings, spool wait, spool folders,
// settings dump, temp clean-up, then the service loop that runs the
// listener until the service stops.
#pragma once

#include <cstdint>
#include <string_view>

#include "receiver/receiver_settings.h"

namespace orvel::receiver {

// The settings' derivation (receiver_settings.h) wired to the receiver's
// account sources, which answer "%home%" mailboxes. ServiceStart calls it
// after the second block; tests call it on values of their own.
void DeriveSettings(ReceiverSettings& s);

// ServiceStart: called by the service frame on the service thread (service
// or "-debug"); returns when the service has stopped or could not start.
void ServiceStart(std::uint32_t argc, char** argv);

// CleanTempFolder: deletes every file "*.<extension>" (any case) of the
// temp folder: work files a previous run left unfinished.
void CleanTempFolder(std::string_view extension);

// The work-file extensions cleaned at start, in order.
inline constexpr std::string_view kTempWorkExtensions[] = {
    "RST", "MSG", "RCP", "TMP", "RCX", "RCB", "MSB", "MFG", "MEG", "MHG",
    "MMG", "RHP", "RRP", "RFP", "MS$", "RC$", "~CP", "~SG", "obj", "uri",
};

}  // namespace orvel::receiver
