#include "common/mailtext/base64.h"

#include <gtest/gtest.h>

#include "tests/common/golden.h"

using namespace orvel::common;
using orvel::testing::FromHex;
using orvel::testing::ReadGolden;
using orvel::testing::ToHex;

// Python's base64 module: clean texts, texts broken by CR LF and noise, and
// texts cut by a small output size (only the first size - 1 characters count).
TEST(Base64, DecodeMatchesPython) {
  auto rows = ReadGolden("base64_decode.tsv");
  ASSERT_GT(rows.size(), 40u);
  for (const auto& row : rows) {
    std::string out;
    int n = Base64Decode(FromHex(row[0]), out, std::stoul(row[1]));
    EXPECT_EQ(ToHex(out), row[2]) << row[0] << " size " << row[1];
    EXPECT_EQ(n, std::stoi(row[3]));
  }
}

TEST(Base64, EncodeMatchesPython) {
  auto rows = ReadGolden("base64_encode.tsv");
  ASSERT_GT(rows.size(), 20u);
  for (const auto& row : rows) EXPECT_EQ(Base64Encode(FromHex(row[0])), row[1]) << row[0];
}

// The file-name-safe form is the standard one with "-" and "_" for "+"
// and "/" (Python's urlsafe_b64encode), and decodes back.
TEST(Base64, FileNameFormMatchesPython) {
  auto rows = ReadGolden("base64_encode.tsv");
  ASSERT_GT(rows.size(), 20u);
  bool replaced = false;
  for (const auto& row : rows) {
    std::string want = row[1];
    for (char& c : want) {
      if (c == '+') c = '-', replaced = true;
      if (c == '/') c = '_', replaced = true;
    }
    const std::string bytes = FromHex(row[0]);
    EXPECT_EQ(Base64FileNameEncode(bytes), want) << row[0];
    std::string back;
    EXPECT_EQ(Base64FileNameDecode(want, back, want.size() + 1), static_cast<int>(bytes.size()));
    EXPECT_EQ(ToHex(back), row[0]);
  }
  EXPECT_TRUE(replaced) << "the table should hold texts with + and /";
}

// The decoder's tolerance, kept on purpose: what other programs wrote must
// still read the way it always did.
TEST(Base64, DecoderTolerance) {
  struct Case {
    const char* text;
    std::size_t size;
    std::string want;
  } cases[] = {
      {"QUJD\r\nREVG", 100, "ABCDEF"},                // line breaks skipped
      {"QQ==QUJD", 100, "A"},                         // "=" in third place ends the decoding
      {"QUI=QUJD", 100, "AB"},                        // "=" in fourth place ends it after two bytes
      {"QUJDRA", 100, "ABC"},                         // trailing part-group ignored
      {"==AA", 100, std::string("\xFF\xF0\x00", 3)},  // "=" in first and second place counts as 63
      {"Q=AA", 100, std::string("\x43\xF0\x00", 3)},
      {"QUJD", 0, ""},  // no room at all
      {"QUJD", 4, ""},  // three characters read: not a group
      {"", 100, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    int n = Base64Decode(c.text, out, c.size);
    EXPECT_EQ(ToHex(out), ToHex(c.want)) << c.text;
    EXPECT_EQ(n, static_cast<int>(c.want.size()));
  }
}

TEST(Base64, CharValueAndTextTest) {
  EXPECT_EQ(Base64CharValue('A'), 0);
  EXPECT_EQ(Base64CharValue('z'), 51);
  EXPECT_EQ(Base64CharValue('9'), 61);
  EXPECT_EQ(Base64CharValue('/'), 63);
  EXPECT_EQ(Base64CharValue('='), -1);
  EXPECT_EQ(Base64CharValue('-'), -2);
  EXPECT_EQ(Base64CharValue('\0'), -2);

  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {"", 0},
      {"QUJD", 1},
      {"QUJDRA==", 1},
      {"QUJDRA", 0},              // 6 characters: refused
      {std::string(40, 'a'), 1},  // 40 characters: any length accepted
      {std::string(41, 'a'), 1},
      {std::string(39, 'a'), 0},
      {"QU JD", 0},  // blank is outside the alphabet
      {"QUJ\xC3", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBase64Text(c.text), c.want) << c.text;
}
