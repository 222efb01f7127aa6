// The checks of input that goes into a mailbox folder, made once for every
// program that writes there: a value fit for one line, a plain file name,
// and which files of a mailbox folder a page may write or show.
//
// A user who gives only the user's own password may write a file of the
// mailbox folder only when nothing the file can hold grants a right, runs
// a program or lifts a limit an administrator set. That is an allow-list,
// not a list of refusals: a name that no service reads today (notes.txt)
// may be given a meaning tomorrow, and a service setting may give a
// meaning to any name (a message file, a lock-out counter, the hours of
// use). The files on the list, and why each is safe:
//
//   autorply.txt   the automatic reply's text: plain text sent back to the
//                  sender of each message, up to a line holding ".".
//   rplyuser.txt   the text of the copy of each reply, sent only to the
//                  copy address that zeb.ctl names (which the user cannot
//                  set); plain text.
//   autofail.txt   the notice sent instead of the reply to a sender that
//   rplyfail.txt   yesreply.txt does not clear, and the text of its copy;
//                  plain text.
//   yesreply.txt   the senders that get the reply rather than the notice,
//   key.txt        and the marker before a sender's key: they choose
//                  between the mailbox's own two texts, nothing else; a
//                  "file:" line names a file of the same mailbox folder.
//   noreply.txt    the senders that get no reply, and the record of the
//   replied.txt    senders answered: they only hold replies back.
//   permitfrom.txt the senders whose mail is forwarded: it only holds
//                  forwards back.
//
// Not on the list, among others: zeb.ctl (its plug-in lines run programs),
// send.txt (the forward addresses: the forwarding form writes it with the
// form's ten addresses; a file of thousands would make the mailbox a list),
// size.ctl, usetime.dat, sender.dat, reciver.dat and mail.dat (limits and
// rules an administrator sets), the markers ($offsmtp, $offpop3,
// $offimap4, $shared, $sharepop3), the password file, message, index and
// uid files, links and lock-out counters.
//
// Names compare without regard to case, as the services find the files.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvel::common {

// A value that may go into a one-line file or a line of one: no CR, LF or
// NUL, which would end it early or begin a line of its own.
bool IsOneLineValue(std::string_view value);

// A file name from outside that stands for one file of a mailbox folder:
// not empty, no "/", "\", ":", "..", NUL or other control character. The
// administrators' editors may write any such name.
bool IsPlainMailboxFileName(std::string_view name);

// True when a user may write `name` with only the user's own password: a
// name of the list above, and none of `password_files` (the PasswordFile
// names of the services, which may name any file).
bool IsUserWritableMailboxFile(std::string_view name, std::span<const std::string> password_files);

// True when a page may show `name`, to the user or to an administrator: a
// plain name that is none of `password_files`. The password file holds
// the password in a reversible form and is never shown.
bool IsUserReadableMailboxFile(std::string_view name, std::span<const std::string> password_files);

}  // namespace orvel::common
