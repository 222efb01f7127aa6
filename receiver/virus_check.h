// The virus check of the end of data (CheckVirusMail in message_checks.h):
// first the scanner plug-in named by ThirdPartyModeule (clients listed in
// pass3rd.dat skip it), then, with VirusDoubtfulCheck, the heuristics of
// virus_heuristics.h on messages up to VirusMailSize bytes; a suspect is
// kept in the spool's viruslog when VirusDoubtfulCheck is exactly 1.
//
// The plug-in is a shared library exporting MessageProc with C linkage:
//   int MessageProc(const char* folder, const char* message, char* buffer)
// folder: the message file's folder; buffer: 256 bytes carrying the
// setting's argument text in and a reply text out. 0 refuses the message,
// any other value accepts it. The library is loaded for each call and
// freed after it. A configured plug-in that cannot be run (not loadable,
// no MessageProc, or writable by group or others) never lets a message
// pass unscanned: the message gets a temporary failure and an event is
// logged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::receiver {

// CallScannerPlugin's answer when the plug-in could not be run.
inline constexpr int kScannerNotRun = -1;

// The library path and the argument text of a ThirdPartyModeule value: a
// path in double quotes (arguments after the blank that follows it, or
// after the first blank further on), or up to the first blank.
struct ScannerModule {
  std::string path;
  std::string arguments;  // at most 255 characters
};
ScannerModule SplitScannerModule(std::string_view setting);

// CallScannerPlugin: 1 accept (also with no plug-in configured), 0 refuse,
// kScannerNotRun with the reason in `why`. `reply` gets the plug-in's reply
// text. A relative library path is taken in `program_folder`.
int CallScannerPlugin(std::string_view setting, std::string_view program_folder,
                      const std::filesystem::path& message, std::string& reply, std::string& why);

// IsPass3rdAddress: 1 when pass3rd.dat exempts the client from the plug-in.
int IsPass3rdAddress(std::string_view client_address);

}  // namespace orvel::receiver
