// The text files the data-file pages edit: a file of the account's mailbox
// folder (the table pages; autorply.txt is kept in JIS on disk and edited
// in Shift-JIS) or one of the receiver's rule files in its program folder;
// and the move of a mailbox folder when an account gets a new name.
#pragma once

#include <string>
#include <string_view>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// The longest automatic-reply text taken on reading and on writing.
inline constexpr std::size_t kAutoReplyLimit = 32767;

// A mailbox file name of the table pages: one plain file name (no "/", "\",
// ":", "..", control character; common::IsPlainMailboxFileName), else
// refused. Which of them a user may write or see is decided by
// common/mailbox/mailbox_user_files.h.
bool IsDataFileName(std::string_view name);

// The table name of the request: tablename, or tablename2 when not empty.
std::string RequestTableName(const Request& request);

// ReadDataFile: the file's lines, each ending with "\n" (CR LF read as one
// line end, an empty line kept, a long line kept whole, no line added),
// into ctx.results.data; false (and the data empty) when the name is
// refused or the file cannot be read.
bool ReadDataFile(CgiContext& ctx, std::string_view name, bool program_folder);

// What a page says when a data file could not be saved.
inline constexpr std::string_view kDataFileNotWritten = "ファイルを書き込めませんでした。元のままです。";

// WriteDataFile: replaces the file with the text, line ends written as
// CR LF; false when the name is refused or the file cannot be written.
[[nodiscard]] bool WriteDataFile(CgiContext& ctx, std::string_view name, std::string_view text,
                                 bool program_folder);

// MoveMailboxFolder: moves every entry of the mailbox folder of the
// request's id into the folder that newid would have (created first); an
// entry whose name exists there already stays. Across file systems an
// entry is copied whole and only then removed. False when the folders
// cannot be named or an entry stayed behind.
[[nodiscard]] bool MoveMailboxFolder(CgiContext& ctx);

}  // namespace orvel::usercgi
