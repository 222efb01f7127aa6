// Header fields of stored messages: RFC 2047 encoded words decoded into the
// local code page (932) or into ISO-2022-JP, and one field read from a
// message file.
//
// Decoded header text goes into files, index lines and new header lines, so
// it never holds CR, LF or other control characters: a tab becomes a blank,
// ESC, SO and SI stay (ISO-2022 text needs them), the rest are dropped. The
// encoded-word prefix handed back is empty unless the charset is a plain
// token (printable ASCII, no blank).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::common {

// Decodes a header value into out, which keeps below outSize bytes (room for
// a terminating zero): text before each encoded word is kept as it stands;
// each word is decoded (B or Q) and, for UTF-7 and UTF-8, converted to the
// local code page, other charsets' bytes are kept as decoded; a piece that
// does not fit is dropped. From a "=??" on, or after the last word, the rest
// is plain text taken after its leading blanks and tabs; a plain rest too long
// for an empty output gives its first (outSize - 32) bytes. prefix receives
// "=?charset?B?" or "=?charset?Q?" of the last word met.
void DecodeMimeHeader(std::string& out, std::size_t outSize, std::string_view value, std::string& prefix);

// The same walk, with every word converted from its charset to ISO-2022-JP
// (code page 50220); words already in ISO-2022-JP are kept as decoded, words
// of an unknown charset are read as the local code page.
void DecodeMimeHeaderToJis(std::string& out, std::size_t outSize, std::string_view value,
                           std::string& prefix);

// The same walk, with every word's octets kept as decoded, whatever its
// charset, the blanks between two adjacent words dropped and the text after
// the last word kept with its blanks: text to be searched in any of its
// possible codes.
void DecodeMimeHeaderRaw(std::string& out, std::size_t outSize, std::string_view value);

// Collects the field named fieldName (with its colon, any case) from a
// message file's header, continuation lines included, each piece decoded to
// ISO-2022-JP; out keeps below outSize bytes (pieces that do not fit are
// dropped). A missing file gives the empty text.
void ReadHeaderField(std::string_view fieldName, const std::filesystem::path& file, std::string& out,
                     std::size_t outSize);

// The opposite way, for header fields that this system writes: UTF-8 text
// as RFC 2047 encoded words. Text of printable ASCII only stays as it is;
// other text becomes B-encoded words of at most 75 characters, in
// ISO-2022-JP (`jis`; each word a whole escape sequence that ends in ASCII)
// or in UTF-8 (never splitting a character), the words separated by CR LF
// and a blank so that a long text folds. Control characters are dropped
// first, so the result never breaks the header. Text that is no valid
// UTF-8 is encoded as UTF-8 bytes the way it stands.
std::string EncodeMimeHeader(std::string_view utf8, bool jis);

// Header text as the decoders leave it: tabs become blanks, ESC, SO and SI
// stay, every other control character (CR and LF included) is removed.
std::string CleanHeaderText(std::string_view text);

}  // namespace orvel::common
