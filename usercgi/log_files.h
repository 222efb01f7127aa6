// The outputs of the about page and the log pages: the component version
// list, the table of a log folder's files, the download of one log file,
// and the deletion of the log files the table's boxes name.
//
// A log folder is one of the folders the logging page names (its folder
// fields as read from the settings), below the spool, with the computer's
// own sub-folder while the installation is clustered. A request naming
// any other folder lists, sends and deletes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// The version of a file of the receiver's program folder, or "unknown
// version".
std::string FileVersionText(const CgiContext& ctx, std::string_view file);

// The component list; `which` 0 lists the POP3 and IMAP4 servers too.
void WriteComponentList(CgiContext& ctx, int which);

// The request's log folder (viewlogdir), when it is a known log folder.
std::optional<std::filesystem::path> RequestLogFolder(const CgiContext& ctx);

// The table of the request's log folder's ".log" files, five to a row,
// each with its deletion box and its download link. Nothing when the
// folder is unknown or cannot be listed.
void ListLogFiles(CgiContext& ctx);

// Sends the request's log file (logfn) with its own header lines; a
// refused or missing file gets the header lines and an empty body.
void SendLogFile(CgiContext& ctx);

// Deletes the ".log" files the request's "dellog-" boxes name from the
// request's log folder; other names are left alone. Returns the count.
int DeleteLogFiles(CgiContext& ctx);

}  // namespace orvel::usercgi
