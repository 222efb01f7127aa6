/*
 * Builds the length-prefixed packets sent to a mail filter and takes its answers apart. Each
 * builder gathers its fields in a string with PutWord and PutString, then hands it to Packet,
 * which adds the length and the letter. On the way in, ReadPacket cuts one packet off a byte
 * buffer and DecodeReply turns its letter and data into a Reply, consuming the data from the
 * front. No state is kept here: a partly received packet stays in the caller's buffer between
 * calls.
 */
#include "receiver/milter_packet.h"

namespace orvel::receiver::milter {

namespace {

// Shifting gives network byte order on any host: 13 becomes 00 00 00 0d.
void PutWord(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 24) & 0xff);
  out += static_cast<char>((value >> 16) & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
  out += static_cast<char>(value & 0xff);
}

// The caller must have checked that four bytes are there. The unsigned char step matters where
// char is signed: 0xff would otherwise widen to 0xffffffff and swamp the other bytes.
std::uint32_t GetWord(std::string_view bytes) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3]));
}

void PutString(std::string& out, std::string_view text) {
  out.append(text);
  out += '\0';
}

// Takes one string off the front of `data`: up to its NUL, or to the end
// of the data when it is the last one there. The NUL is consumed.
std::string TakeString(std::string_view& data) {
  const std::size_t nul = data.find('\0');
  std::string text(data.substr(0, nul));
  // Without a NUL, npos + 1 would wrap to 0 and remove nothing, and the loop in
  // TakeAddressAndParameters would never end.
  data.remove_prefix(nul == std::string_view::npos ? data.size() : nul + 1);
  return text;
}

// The strings of an args[][] field: the first is the address.
bool TakeAddressAndParameters(std::string_view data, Reply& reply) {
  if (data.empty()) return false;
  reply.text = TakeString(data);
  while (!data.empty()) reply.parameters.push_back(TakeString(data));
  return !reply.text.empty();
}

bool TakeHeader(std::string_view data, bool indexed, Reply& reply) {
  if (indexed) {
    if (data.size() < 4) return false;
    reply.index = GetWord(data);
    data.remove_prefix(4);
  }
  // The name must be followed by its NUL; the value may end the packet.
  const std::size_t nul = data.find('\0');
  if (nul == std::string_view::npos || nul == 0) return false;
  reply.name = TakeString(data);
  reply.value = TakeString(data);
  // Bytes left after the value mean an extra field, so the reply is refused. An empty value is
  // accepted.
  return data.empty();
}

}  // namespace

std::string Packet(char command, std::string_view data) {
  std::string out;
  out.reserve(5 + data.size());
  // The length counts the letter but not itself: 3 data bytes give length 4 and 8 bytes in all.
  PutWord(out, static_cast<std::uint32_t>(data.size() + 1));
  out += command;
  out.append(data);
  return out;
}

std::string OptNegPacket(std::uint32_t version, std::uint32_t actions, std::uint32_t protocol) {
  std::string data;
  PutWord(data, version);
  PutWord(data, actions);
  PutWord(data, protocol);
  return Packet(kCmdOptNeg, data);
}

std::string ConnectPacket(std::string_view host, char family, std::uint16_t port, std::string_view address) {
  std::string data;
  PutString(data, host);
  data += family;
  // The port is two bytes, high byte first: 25 is sent as 00 19.
  data += static_cast<char>((port >> 8) & 0xff);
  data += static_cast<char>(port & 0xff);
  PutString(data, address);
  return Packet(kCmdConnect, data);
}

std::string MacroPacket(char command, const std::vector<std::pair<std::string, std::string>>& macros) {
  if (macros.empty()) return {};
  // The first data byte names the command the macros belong to; the packet's own letter is
  // kCmdMacro.
  std::string data(1, command);
  for (const auto& [name, value] : macros) {
    PutString(data, name);
    PutString(data, value);
  }
  return Packet(kCmdMacro, data);
}

std::string StringPacket(char command, std::string_view text) {
  std::string data;
  PutString(data, text);
  return Packet(command, data);
}

std::string HeaderPacket(std::string_view name, std::string_view value) {
  std::string data;
  PutString(data, name);
  PutString(data, value);
  return Packet(kCmdHeader, data);
}

Frame ReadPacket(std::string& buffer, char& command, std::string& data) {
  if (buffer.size() < 4) return Frame::kNeedMore;
  const std::uint32_t length = GetWord(buffer);
  // Checked before waiting for the rest, so a bad length is reported at once instead of after
  // bytes that may never come.
  if (length == 0 || length > kMaxPacketLength) return Frame::kBad;
  if (buffer.size() < 4 + static_cast<std::size_t>(length)) return Frame::kNeedMore;
  command = buffer[4];
  // With length 4, the letter is at offset 4, the data at 5 to 7, and 8 bytes are erased below.
  // Length 1 gives empty data.
  data.assign(buffer, 5, length - 1);
  buffer.erase(0, 4 + static_cast<std::size_t>(length));
  return Frame::kPacket;
}

bool DecodeReply(char command, std::string_view data, Reply& reply) {
  // Clears what an earlier reply left. After a false return some fields may already be filled.
  reply = Reply{};
  reply.code = command;
  switch (command) {
    case kCmdOptNeg:
      // Filters may append the macro lists they want; those are not used.
      if (data.size() < 12) return false;
      reply.version = GetWord(data);
      reply.actions = GetWord(data.substr(4));
      reply.protocol = GetWord(data.substr(8));
      return true;
    case kReplyAddRcpt:
    case kReplyDelRcpt:
    case kReplyQuarantine:
    case kReplyReplyCode: {
      reply.text = TakeString(data);
      // TakeString has consumed the text and its NUL, so anything still here is a second string
      // and makes the reply malformed. The final NUL itself may be missing.
      return data.empty() && !reply.text.empty();
    }
    case kReplyAddRcptPar:
    case kReplyChgFrom:
      return TakeAddressAndParameters(data, reply);
    case kReplyAddHeader:
      return TakeHeader(data, false, reply);
    case kReplyChgHeader:
    case kReplyInsHeader:
      return TakeHeader(data, true, reply);
    case kReplyReplBody:
      // A body chunk is raw bytes: NULs inside are kept and an empty chunk is valid.
      reply.text.assign(data);
      return true;
    default:
      // Verdicts carry no data; unknown letters are the caller's to judge.
      return true;
  }
}

std::string EncodeReply(const Reply& reply) {
  std::string data;
  switch (reply.code) {
    case kCmdOptNeg:
      PutWord(data, reply.version);
      PutWord(data, reply.actions);
      PutWord(data, reply.protocol);
      break;
    case kReplyAddRcpt:
    case kReplyDelRcpt:
    case kReplyQuarantine:
    case kReplyReplyCode:
      PutString(data, reply.text);
      break;
    case kReplyAddRcptPar:
    case kReplyChgFrom:
      PutString(data, reply.text);
      for (const std::string& p : reply.parameters) PutString(data, p);
      break;
    case kReplyChgHeader:
    case kReplyInsHeader:
      PutWord(data, reply.index);
      [[fallthrough]];
    case kReplyAddHeader:
      PutString(data, reply.name);
      PutString(data, reply.value);
      break;
    case kReplyReplBody:
      data = reply.text;
      break;
    default:
      break;
  }
  return Packet(reply.code, data);
}

}  // namespace orvel::receiver::milter
