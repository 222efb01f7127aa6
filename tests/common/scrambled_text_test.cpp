#include "common/mailtext/scrambled_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orvel::common;
namespace fs = std::filesystem;

namespace {

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/orvscrXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(ScrambledText, RoundTripsEveryByteAndHasTheStoredForm) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b == 0xFF ? 0xFE : b));
  for (const std::string& plain : {std::string("abc"), std::string("pass word\t!"), all}) {
    std::string s = ScrambleText(plain);
    ASSERT_EQ(s.size(), 2 + 2 * plain.size());
    EXPECT_EQ(static_cast<unsigned char>(s[0]), 0xFF);
    const auto key = static_cast<unsigned char>(s[1]);
    EXPECT_GE(key, 16);
    EXPECT_LE(key, 254);
    // Only lower-case hex digits follow: no zero byte, CR or LF.
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_EQ(UnscrambleText(s), plain);
  }
  for (int i = 0; i < 2000; ++i) {
    unsigned char k = ScrambleKeyNow();
    ASSERT_GE(k, 16);
    ASSERT_LE(k, 254);
  }
}

TEST(ScrambledText, EdgeCases) {
  // Empty and already scrambled texts stay as they are.
  EXPECT_EQ(ScrambleText(""), "");
  EXPECT_EQ(ScrambleText("\xFF\x20"
                         "4142"),
            "\xFF\x20"
            "4142");
  // Plain text is returned unchanged.
  EXPECT_EQ(UnscrambleText("plain text"), "plain text");
  // Key 0x20: "41" XOR 0x20 = 'a'. Upper-case digits are read too; a digit
  // that is not hex counts as 0; an odd last digit pairs with 0.
  EXPECT_EQ(UnscrambleText("\xFF\x20"
                           "4142"),
            "ab");
  EXPECT_EQ(UnscrambleText("\xFF\x20"
                           "4A4b"),
            "jk");
  EXPECT_EQ(UnscrambleText("\xFF\x20"
                           "4z"),
            "`");
  EXPECT_EQ(UnscrambleText("\xFF\x20"
                           "414"),
            std::string("a`"));
  EXPECT_EQ(UnscrambleText("\xFF"), "");
  EXPECT_EQ(HexPairToByte('f', 'F'), 0xFF);
  EXPECT_EQ(HexPairToByte('\0', '7'), 0x07);
  EXPECT_EQ(ScrambleLine("ab", 0x20), "4142");
  EXPECT_EQ(ScrambleLine(std::string("\0\xFF", 2), 0x10), "10ef");
}

TEST(ScrambledText, MailFileLines) {
  TempFolder dir;
  struct Case {
    const char* name;
    std::string message;
    std::string want;  // what the mailbox file unscrambles to
  } cases[] = {
      {"crlf", "Subject: x\r\n\r\nbody\r\n.\r\n", "Subject: x\r\n\r\nbody\r\n.\r\n"},
      {"lf", "a\nb\n", "a\r\nb\r\n"},
      {"no-final-end", "a\r\nlast", "a\r\nlast\r\n"},
      {"long", std::string(1000, 'x') + "\r\n",
       std::string(509, 'x') + "\r\n" + std::string(491, 'x') + "\r\n"},
      // A line of exactly 509 characters stays one line (no empty line after it).
      {"exact", std::string(509, 'y') + "\r\nnext\r\n", std::string(509, 'y') + "\r\nnext\r\n"},
      {"twice", std::string(1018, 'z') + "\r\n",
       std::string(509, 'z') + "\r\n" + std::string(509, 'z') + "\r\n"},
      // Bytes are kept: a zero byte and a lone CR inside a line.
      {"binary", std::string("a\0b\rc\r\n", 7), std::string("a\0b\rc\r\n", 7)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    fs::path src = dir.path() / (std::string(c.name) + ".src");
    fs::path dst = dir.path() / (std::string(c.name) + ".MSG");
    WriteFile(src, c.message);
    ASSERT_EQ(ScrambleMailFile(src, dst), 1) << c.name;
    std::string stored = ReadFile(dst);
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0xFF);
    EXPECT_EQ(stored.find_first_of(std::string("\r\n\0", 3), 2), std::string::npos) << c.name;
    EXPECT_EQ(UnscrambleText(stored), c.want) << c.name;
  }
  // Nothing but the mailbox files is left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.path().extension() == ".MSG";
  EXPECT_EQ(files, static_cast<int>(std::size(cases)));
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().extension() == ".MSG" || e.path().extension() == ".src") << e.path();
}

TEST(ScrambledText, MailFileFailuresLeaveNoTarget) {
  TempFolder dir;
  fs::path src = dir.path() / "m.src";
  WriteFile(src, "hello\r\n");
  // A missing source.
  EXPECT_EQ(ScrambleMailFile(dir.path() / "missing", dir.path() / "a.MSG"), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "a.MSG"));
  // A folder that cannot be written (skip when running as root).
  fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_EQ(ScrambleMailFile(src, locked / "b.MSG"), 0);
    EXPECT_TRUE(fs::is_empty(locked));
  }
  // A source that cannot be read as a file.
  EXPECT_EQ(ScrambleMailFile(dir.path(), dir.path() / "c.MSG"), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "c.MSG"));
  EXPECT_FALSE(fs::exists(dir.path() / "c.MSG.$sc"));
}
