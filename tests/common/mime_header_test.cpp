#include "common/mailtext/mime_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/mailtext/base64.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/iso2022jp.h"
#include "tests/common/golden.h"

using namespace orvel::common;
using orvel::testing::FromHex;
using orvel::testing::ReadGolden;
using orvel::testing::ToHex;
namespace fs = std::filesystem;

// Values built by email.header and base64, expected texts from Python's
// codecs: each word by its own charset (UTF-8 and UTF-7 to the local code
// page, other charsets kept as decoded; to ISO-2022-JP for the JIS form),
// blanks between words kept, leading blanks of the rest skipped, words that
// do not fit dropped, "=??" making the rest plain, control characters gone,
// and 932-only characters (circled digits, half-width katakana, U+FF5E)
// kept on the way to JIS.
TEST(MimeHeader, DecodeMatchesPython) {
  auto rows = ReadGolden("mime_header.tsv");
  ASSERT_GT(rows.size(), 40u);
  for (const auto& row : rows) {
    const std::string value = FromHex(row[2]);
    std::string out, prefix;
    if (row[0] == "L")
      DecodeMimeHeader(out, std::stoul(row[1]), value, prefix);
    else
      DecodeMimeHeaderToJis(out, std::stoul(row[1]), value, prefix);
    EXPECT_EQ(ToHex(out), row[3]) << row[0] << " " << value;
    EXPECT_EQ(prefix, row[4]) << value;
  }
}

// A charset name that is not a plain token never reaches the prefix that
// WriteListSubject writes into the Subject line.
TEST(MimeHeader, PrefixOnlyFromPlainCharsetNames) {
  std::string out, prefix;
  DecodeMimeHeader(out, 1024, "=?utf-8\r\nBcc: x?B?YWJj?=", prefix);
  EXPECT_EQ(prefix, "");
  EXPECT_EQ(out, "abc");
  DecodeMimeHeader(out, 1024, "=?ISO-2022-JP?B?YWJj?= tail", prefix);
  EXPECT_EQ(prefix, "=?ISO-2022-JP?B?");
  EXPECT_EQ(out, "abctail");
  // Plain text from the caller loses its line end too.
  DecodeMimeHeader(out, 1024, "Hello\r\n", prefix);
  EXPECT_EQ(out, "Hello");
  EXPECT_EQ(prefix, "");
}

namespace {

class MessageFile {
 public:
  explicit MessageFile(const std::string& text) {
    char tmpl[] = "/tmp/orvhdrXXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    path_ = tmpl;
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~MessageFile() { fs::remove(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string Field(const std::string& name, const std::string& message, std::size_t size = 1024) {
  MessageFile f(message);
  std::string out;
  ReadHeaderField(name, f.path(), out, size);
  return out;
}

}  // namespace

TEST(MimeHeader, ReadHeaderField) {
  const std::string word = "=?utf-8?B?" + Base64Encode("\xE6\x97\xA5\xE6\x9C\xAC") + "?=";  // 日本
  std::string jisWord, prefix;
  DecodeMimeHeaderToJis(jisWord, 1024, word, prefix);
  ASSERT_EQ(jisWord, "\x1B$BF|K\\\x1B(B");

  struct Case {
    const char* name;
    std::string field;
    std::string message;
    std::size_t size;
    std::string want;
  } cases[] = {
      {"continuations", "Subject:", "From: a\r\nSubject: one\r\n two\r\n\tthree\r\nTo: b\r\n\r\n", 1024,
       "onetwothree"},
      {"any case", "message-id:", "MESSAGE-ID: <x@y>\r\n\r\n", 1024, "<x@y>"},
      {"decoded to JIS", "Subject:", "Subject: " + word + "\r\n\r\n", 1024, jisWord},
      {"repeated at once, name kept", "To:", "To: a\r\nTo: b\r\n\r\n", 1024, "aTo: b"},
      {"later again", "To:", "To: a\r\nCc: c\r\nTo: b\r\n\r\n", 1024, "ab"},
      {"body not read", "To:", "From: x\r\n\r\nTo: body\r\n", 1024, ""},
      {"LF only", "Subject:", "Subject: s\n more\n\n", 1024, "smore"},
      {"too long dropped, later tried", "Subject:", "Subject: abcdefghij\r\n xyz\r\n\r\n", 5, "xyz"},
      {"missing", "Subject:", "From: x\r\n\r\n", 1024, ""},
      // A 1023-character line does not end the header early.
      {"exact line", "Subject:", "X-Long: " + std::string(1015, 'x') + "\r\nSubject: after\r\n\r\n", 1024,
       "after"},
      {"no injection", "Subject:", "Subject: =?utf-8?B?" + Base64Encode("a\r\nBcc: evil") + "?=\r\n\r\n",
       1024, "aBcc: evil"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHex(Field(c.field, c.message, c.size)), ToHex(c.want)) << c.name;

  std::string out = "junk";
  ReadHeaderField("Subject:", "/nonexistent/orvel/file", out, 100);
  EXPECT_EQ(out, "");
}

// Words this system writes: ASCII stays plain; other text folds into words
// of at most 75 characters that decode back to it, each JIS word back in
// ASCII at its end and each UTF-8 word holding whole characters.
TEST(MimeHeader, EncodeWordsDecodeBack) {
  EXPECT_EQ(EncodeMimeHeader("Accept log", true), "Accept log");
  EXPECT_EQ(EncodeMimeHeader("a\r\nBcc: x\ty", false), "aBcc: x y");
  const std::string texts[] = {
      "POP3受信者ログ", "メールボックス使用状況",
      std::string("長い件名") + std::string(40, 'x') + "の日本語テキストがさらに続きます。①②",
      "Grüße, 🎉 émoji"};
  for (const std::string& text : texts) {
    for (bool jis : {true, false}) {
      const std::string encoded = EncodeMimeHeader(text, jis);
      std::string rest = encoded;
      std::string joined;
      while (!rest.empty()) {
        const std::size_t fold = rest.find("\r\n ");
        const std::string word = rest.substr(0, fold);
        EXPECT_LE(word.size(), 75u) << word;
        EXPECT_TRUE(word.starts_with(jis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?")) << word;
        std::string bytes;
        const std::string b64 = word.substr(word.find("?B?") + 3, word.size() - word.find("?B?") - 5);
        Base64Decode(b64, bytes, b64.size() + 1);
        if (jis) {
          const std::size_t last_escape = bytes.rfind('\x1b');
          EXPECT_TRUE(last_escape == std::string::npos || bytes.compare(last_escape, 3, "\x1b(B") == 0)
              << word;
        }
        joined += bytes;
        rest = fold == std::string::npos ? "" : rest.substr(fold + 3);
      }
      std::u16string wide, want;
      ASSERT_EQ(orvel::platform::MultiByteToWideChar(orvel::platform::kCodePageUtf8, text, want),
                orvel::platform::ConvertStatus::kOk);
      if (jis) {
        ASSERT_EQ(orvel::platform::DecodeIso2022Jp(joined, wide), orvel::platform::ConvertStatus::kOk);
        // The emoji has no JIS form; everything else comes back.
        if (text.find("🎉") == std::string::npos) {
          EXPECT_EQ(wide, want) << text;
        }
      } else {
        EXPECT_EQ(joined, text);
      }
    }
  }
}

// The raw form keeps each word's octets whatever its charset and joins
// adjacent words, so text split over two words is found whole.
TEST(MimeHeader, RawDecodeKeepsOctetsAndJoinsAdjacentWords) {
  const struct {
    std::string value;
    std::string wanted;
  } cases[] = {
      {"=?UTF-8?B?5pel?= =?UTF-8?B?5pys?=", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "\x1b$BF|K\\\x1b(B"},
      {"=?Shift_JIS?Q?=93=FA?= \r\n\t=?Shift_JIS?Q?=96=7B?= end", "\x93\xfa\x96\x7b end"},
      {"a =?EUC-JP?Q?=C6=FC?= b", "a \xc6\xfc b"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) {
    std::string out;
    DecodeMimeHeaderRaw(out, 4096, c.value);
    EXPECT_EQ(out, c.wanted) << c.value;
  }
}
