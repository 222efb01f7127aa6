// The Subject line of a message to a mailing list, rewritten with the list's
// numbered tag (the MlToken pattern, a printf pattern with at most one
// "%<width>d" field).
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// Appends the Subject value line (the caller has written "Subject: ") to
// line. With an empty pattern, the subject is appended as the caller holds it.
// Otherwise the older tags of the list are removed from the decoded subject
// (the text before the first tag is kept; each later segment loses every
// "Re:" in it, any case, with one blank behind), keeping the subject within
// 128 bytes, and the line is this message's tag and the subject, encoded as
// the last encoded word was (encodedPrefix, from DecodeMimeHeader) or plain,
// ended with CR LF. On return subject holds the tag and the cleaned subject.
void WriteListSubject(std::string& line, std::string_view pattern, std::string_view tag, std::string& subject,
                      std::string_view encodedPrefix);

}  // namespace orvel::common
