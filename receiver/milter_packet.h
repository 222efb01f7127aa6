// The packets of the mail-filter protocol, version 6, as the MTA side
// writes and reads them. A packet is a 4-byte length in network byte order
// (the command letter and the data), the command letter, the data. Strings
// in the data end with a NUL.
//
// Everything a filter sends is outside input: ReadPacket frames bytes of any
// kind without trusting the length beyond kMaxPacketLength, and DecodeReply
// checks every field before the client acts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver::milter {

inline constexpr std::uint32_t kVersion = 6;

// Commands (MTA to filter).
inline constexpr char kCmdAbort = 'A';
inline constexpr char kCmdBody = 'B';
inline constexpr char kCmdConnect = 'C';
inline constexpr char kCmdMacro = 'D';
inline constexpr char kCmdEndOfBody = 'E';
inline constexpr char kCmdHelo = 'H';
inline constexpr char kCmdHeader = 'L';
inline constexpr char kCmdMail = 'M';
inline constexpr char kCmdEndOfHeaders = 'N';
inline constexpr char kCmdOptNeg = 'O';
inline constexpr char kCmdQuit = 'Q';
inline constexpr char kCmdRcpt = 'R';
inline constexpr char kCmdData = 'T';

// Replies (filter to MTA).
inline constexpr char kReplyAddRcpt = '+';
inline constexpr char kReplyDelRcpt = '-';
inline constexpr char kReplyAddRcptPar = '2';
inline constexpr char kReplyAccept = 'a';
inline constexpr char kReplyReplBody = 'b';
inline constexpr char kReplyContinue = 'c';
inline constexpr char kReplyDiscard = 'd';
inline constexpr char kReplyChgFrom = 'e';
inline constexpr char kReplyAddHeader = 'h';
inline constexpr char kReplyInsHeader = 'i';
inline constexpr char kReplyChgHeader = 'm';
inline constexpr char kReplyProgress = 'p';
inline constexpr char kReplyQuarantine = 'q';
inline constexpr char kReplyReject = 'r';
inline constexpr char kReplySkip = 's';
inline constexpr char kReplyTempfail = 't';
inline constexpr char kReplyReplyCode = 'y';

// Actions a filter may take (negotiation, first word).
inline constexpr std::uint32_t kActAddHeaders = 0x01;
inline constexpr std::uint32_t kActChangeBody = 0x02;
inline constexpr std::uint32_t kActAddRcpt = 0x04;
inline constexpr std::uint32_t kActDelRcpt = 0x08;
inline constexpr std::uint32_t kActChangeHeaders = 0x10;
inline constexpr std::uint32_t kActQuarantine = 0x20;
inline constexpr std::uint32_t kActChangeFrom = 0x40;
inline constexpr std::uint32_t kActAddRcptPar = 0x80;

// Protocol flags (negotiation, second word): steps a filter does not want,
// steps it does not answer, and what the MTA understands.
inline constexpr std::uint32_t kNoConnect = 0x01;
inline constexpr std::uint32_t kNoHelo = 0x02;
inline constexpr std::uint32_t kNoMail = 0x04;
inline constexpr std::uint32_t kNoRcpt = 0x08;
inline constexpr std::uint32_t kNoBody = 0x10;
inline constexpr std::uint32_t kNoHeaders = 0x20;
inline constexpr std::uint32_t kNoEndOfHeaders = 0x40;
inline constexpr std::uint32_t kNoReplyHeader = 0x80;
inline constexpr std::uint32_t kNoUnknown = 0x100;
inline constexpr std::uint32_t kNoData = 0x200;
inline constexpr std::uint32_t kSkip = 0x400;
inline constexpr std::uint32_t kNoReplyConnect = 0x1000;
inline constexpr std::uint32_t kNoReplyHelo = 0x2000;
inline constexpr std::uint32_t kNoReplyMail = 0x4000;
inline constexpr std::uint32_t kNoReplyRcpt = 0x8000;
inline constexpr std::uint32_t kNoReplyData = 0x10000;
inline constexpr std::uint32_t kNoReplyUnknown = 0x20000;
inline constexpr std::uint32_t kNoReplyEndOfHeaders = 0x40000;
inline constexpr std::uint32_t kNoReplyBody = 0x80000;
inline constexpr std::uint32_t kHeaderLeadingSpace = 0x100000;

// What this client carries out, and so offers: every modification but the
// symbol lists (quarantine requests are logged), and every step a filter
// may leave out or leave unanswered. It never sends commands it does not
// know nor rejected recipients, so it offers not to.
inline constexpr std::uint32_t kOfferedActions = kActAddHeaders | kActChangeBody | kActAddRcpt | kActDelRcpt |
                                                 kActChangeHeaders | kActQuarantine | kActChangeFrom |
                                                 kActAddRcptPar;
inline constexpr std::uint32_t kOfferedProtocol =
    kNoConnect | kNoHelo | kNoMail | kNoRcpt | kNoBody | kNoHeaders | kNoEndOfHeaders | kNoReplyHeader |
    kNoUnknown | kNoData | kSkip | kNoReplyConnect | kNoReplyHelo | kNoReplyMail | kNoReplyRcpt |
    kNoReplyData | kNoReplyUnknown | kNoReplyEndOfHeaders | kNoReplyBody | kHeaderLeadingSpace;

// The largest packet length (command letter and data) either side may
// send: a body chunk of 65535 bytes and its letter.
inline constexpr std::size_t kMaxPacketLength = 65536;
// The largest body chunk.
inline constexpr std::size_t kMaxBodyChunk = 65535;

// ---- Writing ----

// One packet: length, letter, data.
std::string Packet(char command, std::string_view data);
// The negotiation: version, actions, protocol flags.
std::string OptNegPacket(std::uint32_t version, std::uint32_t actions, std::uint32_t protocol);
// CONNECT: host name, family ('4' or '6'), port, address text.
std::string ConnectPacket(std::string_view host, char family, std::uint16_t port, std::string_view address);
// Macros for the command `command`: name, value, name, value ... (each
// string with its NUL). Empty pairs give no packet.
std::string MacroPacket(char command, const std::vector<std::pair<std::string, std::string>>& macros);
// A command whose data is one string with its NUL (HELO, MAIL, RCPT).
std::string StringPacket(char command, std::string_view text);
// A header: name and value, each with its NUL.
std::string HeaderPacket(std::string_view name, std::string_view value);

// ---- Reading ----

// Takes the first whole packet off the front of `buffer`.
enum class Frame {
  kPacket,    // `command` and `data` hold it; it was removed from `buffer`
  kNeedMore,  // not whole yet
  kBad,       // a length of 0 or above kMaxPacketLength: the stream is lost
};
Frame ReadPacket(std::string& buffer, char& command, std::string& data);

// A reply, its fields checked.
struct Reply {
  char code = 0;
  // Negotiation.
  std::uint32_t version = 0;
  std::uint32_t actions = 0;
  std::uint32_t protocol = 0;
  // Header changes: the index (CHGHEADER: which field of that name, from
  // 1; INSHEADER: the place among all fields, 0 the top), name and value.
  std::uint32_t index = 0;
  std::string name;
  std::string value;
  // The address of ADDRCPT, ADDRCPT_PAR, DELRCPT and CHGFROM (as sent),
  // the text of REPLYCODE, the reason of QUARANTINE, the chunk of REPLBODY.
  std::string text;
  std::vector<std::string> parameters;  // ESMTP parameters after an address
};

// Decodes the data of a reply packet. False when it is malformed: a field
// cut short, a string without its NUL where one must follow, an empty
// header name. Letters this client does not know decode as they are (no
// fields) and are true.
bool DecodeReply(char command, std::string_view data, Reply& reply);

// Encodes a reply again (what a filter would send); the fuzz target checks
// that decoding it gives the same fields.
std::string EncodeReply(const Reply& reply);

}  // namespace orvel::receiver::milter
