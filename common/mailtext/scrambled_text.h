// ScrambledText: the stored form of a secret or of a mailbox message that
// keeps it out of plain sight: the byte 0xFF, a key byte K taken from the
// clock, then two lower-case hex digits of (b XOR K) for every byte b.
// A text without the leading 0xFF is plain and is used unchanged. The form
// is reversible by anyone who knows it; it is not encryption.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::common {

inline constexpr unsigned char kScrambleMarker = 0xFF;

// The key byte for a scrambling now: the milliseconds of the UTC clock
// modulo 239, plus 16 (16..254).
unsigned char ScrambleKeyNow();

// The ScrambledText of a text; an empty text or one that already begins with
// 0xFF is returned unchanged.
std::string ScrambleText(std::string_view plain);

// The plain text of a ScrambledText; a text without the marker comes back
// unchanged. Never fails: wrong digits give other bytes.
std::string UnscrambleText(std::string_view text);

// The byte two hex digits spell, high digit first; a character that is no hex
// digit counts as 0.
unsigned char HexPairToByte(char high, char low);

// Two lower-case hex digits of (b XOR key) per byte of the line, no marker.
std::string ScrambleLine(std::string_view line, unsigned char key);

// Writes the mailbox form of a message file: marker, key, then each line of
// the source (split into pieces of at most 509 characters) scrambled with its
// CR LF, all in one run. The target appears complete or not at all: it is
// written under a temporary name, flushed to disk and renamed into place.
// Returns 1 on success, 0 when the source cannot be read or the target
// cannot be written (no target is left behind then).
int ScrambleMailFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace orvel::common
