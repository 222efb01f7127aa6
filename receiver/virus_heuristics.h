// The receiver's own look into attachments (VirusDoubtfulCheck): in a
// multipart message, an executable (Base64 data beginning "TV"), a ZIP
// archive ("UEsDB") or a script part (a Content-Type naming ".htm", ".hta"
// or ".vbs") is reduced to its printable text, one run of printable bytes
// per line, in a work file. From the first line that ends in its first
// "MZ" (from the first line, for a script) each line is tested: a line
// beginning with a suspicious word makes the message a suspect; a line
// "PE" ends the test when the longest line before it had 8 to 43
// characters, and makes a suspect otherwise.
//
// virus+.dat (program folder): the suspicious words. The first line is no
// word; every further line is one word as scrambled text without its 0xFF
// marker; lines beginning with a TAB, CR or LF are skipped. Without the
// file a built-in list is used.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

const std::vector<std::string>& BuiltInSuspiciousWords();

// The words of virus+.dat in `program_folder`, or the built-in list. A
// line that gives no word (empty once unscrambled) is left out, so no
// empty word ever matches every text.
std::vector<std::string> LoadSuspiciousWords(std::string_view program_folder);

// IsSuspiciousWord: 1 when `text` begins with one of `words` (without
// regard to case over the word's length).
int IsSuspiciousWord(std::string_view text, const std::vector<std::string>& words);

// True when the message is a suspect. `work` is the work file for one
// attachment's text, deleted after each examination. A message that cannot
// be read, or a work file that cannot be made, is no suspect.
bool IsSuspectMessage(const std::filesystem::path& message, const std::filesystem::path& work,
                      const std::vector<std::string>& words);

}  // namespace orvel::receiver
