// The shared message reader: plain and scrambled message files read as
// their plain text whatever the block size.
#include "common/mailbox/message_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

class MessageFiles : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::string& data) {
    const std::filesystem::path path = root_.path() / name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // Collects blocks until Read returns zero or less. A read error therefore ends the loop just
  // like the end of the file, and shows up only as missing text in the caller's comparison.
  static std::string ReadAll(MessageReader& reader, std::size_t block) {
    std::string out(block, '\0');
    std::string text;
    for (long n; (n = reader.Read(out.data(), block)) > 0;)
      text.append(out.data(), static_cast<std::size_t>(n));
    return text;
  }
  test::ScratchRoot root_;
};

TEST_F(MessageFiles, ScrambledFileReadsAsItsPlainText) {
  const std::string plain = "Subject: x\r\n\r\n\xE3\x81\x82 body\r\n.\r\n";
  const unsigned char key = 0xA7;
  // Builds the scrambled form: a 0xFF byte, the raw key byte, then each plain byte XORed with the
  // key as two lowercase hex digits. The leading 'S', 0x53, becomes 0xF4 and is stored as "f4".
  std::string stored = "\xFF";
  stored += static_cast<char>(key);
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : plain) {
    const unsigned char b = c ^ key;
    stored += kHex[b >> 4];
    stored += kHex[b & 15];
  }
  // The sizes run from less than one hex pair to more than the whole file, so decoding must not
  // depend on where a block ends.
  for (std::size_t block : {1u, 3u, 7u, 65536u}) {
    MessageReader reader;
    ASSERT_TRUE(reader.Open(Write("s.MSG", stored)));
    EXPECT_TRUE(reader.scrambled());
    EXPECT_EQ(ReadAll(reader, block), plain) << "block " << block;
  }
}

TEST_F(MessageFiles, PlainFileReadsUnchangedAndMissingFileFails) {
  MessageReader reader;
  ASSERT_TRUE(reader.Open(Write("p.MSG", "A\r\n\r\nb\r\n")));
  EXPECT_FALSE(reader.scrambled());
  EXPECT_EQ(ReadAll(reader, 2), "A\r\n\r\nb\r\n");
  MessageReader missing;
  EXPECT_FALSE(missing.Open(root_.path() / "none.MSG"));
}

}  // namespace
}  // namespace orvel::common
