// The packets of the mail-filter protocol: the bytes of each command as a
// filter reads them, the framing of replies wherever reads split them, and
// the checks on every reply field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/milter_packet.h"

using namespace orvel::receiver::milter;
using namespace std::string_literals;

namespace {

// Checks both directions of the filter protocol against literal bytes. Commands are built into
// whole packets: a four-byte length, high byte first, then the command letter and its data.
// Replies go through two steps that are tested apart: ReadPacket cuts packets off the front of a
// growing buffer, and DecodeReply turns the letter and data of one packet into the fields of a
// Reply.
struct Encoding {
  const char* name;
  std::string packet;
  std::string bytes;
};

TEST(MilterPacket, CommandsAreWrittenByteForByte) {
  // The length counts the command letter but not itself: 13 for the negotiation is 1 + 3 * 4. The
  // literals are split because a hex escape takes in all hex digits behind it, so \x15 followed by
  // C would be read as one escape. The s suffix keeps the text from ending at the first NUL.
  const std::vector<Encoding> cases = {
      {"negotiation", OptNegPacket(6, 0xff, 0x1ff7ff),
       "\0\0\0\x0d"s
       "O"
       "\0\0\0\x06"s
       "\0\0\0\xff"s
       "\0\x1f\xf7\xff"s},
      {"connect IPv4, port in network order", ConnectPacket("h.test", '4', 0x1234, "192.0.2.7"),
       "\0\0\0\x15"s
       "Ch.test\0"s
       "4\x12\x34"
       "192.0.2.7\0"s},
      {"connect IPv6 with its address", ConnectPacket("::1", '6', 25, "::1"),
       "\0\0\0\x0c"s
       "C::1\0"s
       "6\0\x19"s
       "::1\0"s},
      {"macros for MAIL", MacroPacket('M', {{"{mail_addr}", "a@b"}, {"i", ""}}),
       "\0\0\0\x15"s
       "DM{mail_addr}\0a@b\0i\0\0"s},
      {"no macros, no packet", MacroPacket('R', {}), ""},
      {"mail", StringPacket(kCmdMail, "<a@b>"),
       "\0\0\0\x07"s
       "M<a@b>\0"s},
      {"header", HeaderPacket("Subject", " x\ny"),
       "\0\0\0\x0e"s
       "LSubject\0 x\ny\0"s},
      {"body chunk as it stands", Packet(kCmdBody, "a\r\n.\r\n"),
       "\0\0\0\x07"s
       "Ba\r\n.\r\n"},
      {"end of body", Packet(kCmdEndOfBody, ""),
       "\0\0\0\x01"s
       "E"},
  };
  for (const Encoding& c : cases) EXPECT_EQ(c.packet, c.bytes) << c.name;
}

TEST(MilterPacket, RepliesAreFramedWhereverTheReadsSplitThem) {
  // The 300-byte body makes a length of 301, which needs two bytes of the length field, so a split
  // can also fall between them.
  const std::string stream = Packet(kReplyProgress, "") + Packet(kReplyAddHeader, "X\0v\0"s) +
                             Packet(kReplyReplBody, std::string(300, 'b')) + Packet(kReplyContinue, "");
  const std::vector<std::pair<char, std::string>> expected = {{kReplyProgress, ""},
                                                              {kReplyAddHeader, "X\0v\0"s},
                                                              {kReplyReplBody, std::string(300, 'b')},
                                                              {kReplyContinue, ""}};
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    std::string buffer;
    std::vector<std::pair<char, std::string>> got;
    for (const std::string& part : {stream.substr(0, split), stream.substr(split)}) {
      // What ReadPacket leaves of an unfinished packet stays in the buffer and is completed by the
      // next part. At split 0 and at the full size one part is empty, which must yield no extra
      // packet.
      buffer += part;
      char command = 0;
      std::string data;
      while (ReadPacket(buffer, command, data) == Frame::kPacket) got.emplace_back(command, data);
    }
    EXPECT_EQ(got, expected) << "split at " << split;
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(MilterPacket, LengthsOutOfBoundsLoseTheStream) {
  char command = 0;
  std::string data;
  // A length of 0 has no room even for the command letter.
  std::string zero = "\0\0\0\0c"s;
  EXPECT_EQ(ReadPacket(zero, command, data), Frame::kBad);
  std::string huge =
      "\xff\xff\xff\xff"
      "c"s;
  EXPECT_EQ(ReadPacket(huge, command, data), Frame::kBad);
  // The length 65537 is refused from the length field alone: just one byte follows it, and the
  // reader must not wait for the rest.
  std::string over =
      "\0\x01\0\x01"s
      "b";
  EXPECT_EQ(ReadPacket(over, command, data), Frame::kBad);
  // The largest packet: a full body chunk.
  std::string largest = Packet(kReplyReplBody, std::string(kMaxBodyChunk, 'x'));
  EXPECT_EQ(ReadPacket(largest, command, data), Frame::kPacket);
  EXPECT_EQ(data.size(), kMaxBodyChunk);
}

struct Decoding {
  const char* name;
  char code;
  std::string data;
  bool ok;
  Reply want;  // when ok: the fields that matter
};

TEST(MilterPacket, RepliesAreCheckedFieldByField) {
  // Fields not set below keep their defaults, so the comparison also shows data decoded into the
  // wrong field.
  auto reply = [](char code) {
    Reply r;
    r.code = code;
    return r;
  };
  Reply negotiation = reply(kCmdOptNeg);
  negotiation.version = 6;
  negotiation.actions = 0x21;
  negotiation.protocol = 0x100000;
  Reply add = reply(kReplyAddRcpt);
  add.text = "<a@b>";
  Reply par = reply(kReplyAddRcptPar);
  par.text = "<a@b>";
  par.parameters = {"NOTIFY=NEVER", "ORCPT=x"};
  Reply change = reply(kReplyChgHeader);
  change.index = 2;
  change.name = "Subject";
  Reply insert = reply(kReplyInsHeader);
  insert.index = 0;
  insert.name = "X";
  // The bare LF stays; decoding does not touch line breaks.
  insert.value = "v\n\tw";
  Reply code = reply(kReplyReplyCode);
  code.text = "550 5.7.1 no";
  Reply body = reply(kReplyReplBody);
  body.text = "a\0b"s;

  // A missing last NUL is forgiven for an address but not after a header name, where the value is
  // still to come. Bytes behind the NUL of a single address are refused. An unknown letter decodes
  // without error and its data is dropped.
  const std::vector<Decoding> cases = {
      {"negotiation (extra macro lists ignored)", kCmdOptNeg, "\0\0\0\x06\0\0\0\x21\0\x10\0\0\x01\0j\0"s,
       true, negotiation},
      {"negotiation cut short", kCmdOptNeg, "\0\0\0\x06\0\0\0\x21"s, false, {}},
      {"add recipient", kReplyAddRcpt, "<a@b>\0"s, true, add},
      {"add recipient, last NUL missing", kReplyAddRcpt, "<a@b>", true, add},
      {"add recipient with bytes behind", kReplyAddRcpt, "<a@b>\0x"s, false, {}},
      {"empty address", kReplyDelRcpt, "\0"s, false, {}},
      {"recipient with parameters", kReplyAddRcptPar, "<a@b>\0NOTIFY=NEVER\0ORCPT=x\0"s, true, par},
      {"change header: empty value deletes", kReplyChgHeader, "\0\0\0\x02Subject\0\0"s, true, change},
      {"change header without index", kReplyChgHeader, "\0\0"s, false, {}},
      {"header without a name", kReplyAddHeader, "\0value\0"s, false, {}},
      {"header name without its NUL", kReplyAddHeader, "Subject", false, {}},
      {"insert header", kReplyInsHeader, "\0\0\0\0X\0v\n\tw\0"s, true, insert},
      {"reply code", kReplyReplyCode, "550 5.7.1 no\0"s, true, code},
      {"reply code empty", kReplyReplyCode, ""s, false, {}},
      {"body chunk keeps every byte", kReplyReplBody, "a\0b"s, true, body},
      {"verdict", kReplyAccept, "", true, reply(kReplyAccept)},
      {"unknown letter", 'Z', "junk", true, reply('Z')},
  };
  for (const Decoding& c : cases) {
    Reply r;
    ASSERT_EQ(DecodeReply(c.code, c.data, r), c.ok) << c.name;
    // A refused reply has no wanted fields, so what DecodeReply left in r is not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(r.code, c.want.code) << c.name;
    EXPECT_EQ(r.version, c.want.version) << c.name;
    EXPECT_EQ(r.actions, c.want.actions) << c.name;
    EXPECT_EQ(r.protocol, c.want.protocol) << c.name;
    EXPECT_EQ(r.index, c.want.index) << c.name;
    EXPECT_EQ(r.name, c.want.name) << c.name;
    EXPECT_EQ(r.value, c.want.value) << c.name;
    EXPECT_EQ(r.text, c.want.text) << c.name;
    EXPECT_EQ(r.parameters, c.want.parameters) << c.name;
  }
}

}  // namespace
