// Bytes a mail filter sends back, as the milter client reads them. Checks,
// beyond "no crash":
//  - the packets found are the same however the reads split the bytes;
//  - a reply that decodes encodes again to a packet that decodes the same;
//  - what the client takes from a reply cannot break out of its place: a
//    header field it writes is one field (every line break continues it),
//    an address holds no control character nor bracket, and a reply text
//    is lines of one 4xx/5xx code, each ended by CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/milter_changes.h"
#include "receiver/milter_client.h"
#include "receiver/milter_packet.h"

namespace {

using namespace orvel::receiver;

struct Packet {
  char command;
  std::string data;
  bool operator==(const Packet& other) const { return command == other.command && data == other.data; }
};

std::vector<Packet> Frame(const std::vector<std::string_view>& reads) {
  std::vector<Packet> out;
  std::string buffer;
  for (std::string_view read : reads) {
    buffer.append(read);
    char command = 0;
    std::string data;
    milter::Frame f;
    while ((f = milter::ReadPacket(buffer, command, data)) == milter::Frame::kPacket) {
      out.push_back({command, data});
    }
    if (f == milter::Frame::kBad) {
      out.push_back({'!', {}});
      break;
    }
  }
  return out;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameFields(const milter::Reply& a, const milter::Reply& b) {
  return a.code == b.code && a.version == b.version && a.actions == b.actions && a.protocol == b.protocol &&
         a.index == b.index && a.name == b.name && a.value == b.value && a.text == b.text &&
         a.parameters == b.parameters;
}

// One field: CR LF only, each followed by a blank or tab, the last one
// ending the text.
void CheckField(std::string_view text) {
  Check(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') Check(i > 0 && text[i - 1] == '\r');
    if (text[i] == '\r') {
      Check(i + 1 < text.size() && text[i + 1] == '\n');
      if (i + 2 < text.size()) Check(text[i + 2] == ' ' || text[i + 2] == '\t');
    }
  }
}

void CheckReplyText(std::string_view reply) {
  Check(reply.size() >= 6 && (reply[0] == '4' || reply[0] == '5'));
  const std::string_view code = reply.substr(0, 3);
  while (!reply.empty()) {
    const std::size_t end = reply.find("\r\n");
    Check(end != std::string_view::npos);
    const std::string_view line = reply.substr(0, end);
    Check(line.size() >= 4 && line.substr(0, 3) == code && (line[3] == ' ' || line[3] == '-'));
    Check(line.find_first_of("\r\n") == std::string_view::npos);
    reply.remove_prefix(end + 2);
  }
}

void CheckTaken(const milter::Reply& reply) {
  if (reply.code == milter::kReplyReplyCode) {
    std::string text;
    if (MilterReplyCodeText(reply.text, text)) CheckReplyText(text);
  }
  // Header and address changes only: a body change would write its file.
  if (reply.code == milter::kReplyReplBody) return;
  MilterChanges changes("/nonexistent/body");
  if (!changes.Take(reply, nullptr)) return;
  for (const MilterRecipientChange& r : changes.recipients()) {
    for (char c : r.address) {
      Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '<' && c != '>');
    }
  }
  std::vector<SpoolHeaderField> fields = {{"Received", "Received: x\r\n"}, {"Subject", "Subject: s\r\n"}};
  ApplyHeaderChanges(changes.headers(), fields);
  for (const SpoolHeaderField& f : fields) CheckField(f.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<Packet> whole = Frame({bytes});
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  Check(Frame({bytes.substr(0, split), bytes.substr(split)}) == whole);

  for (const Packet& p : whole) {
    if (p.command == '!') break;
    milter::Reply reply;
    if (!milter::DecodeReply(p.command, p.data, reply)) continue;
    CheckTaken(reply);
    std::string again = milter::EncodeReply(reply);
    // A last string sent without its NUL gets one: that may pass the bound.
    if (again.size() > 4 + milter::kMaxPacketLength) continue;
    char command = 0;
    std::string data_again;
    Check(milter::ReadPacket(again, command, data_again) == milter::Frame::kPacket);
    milter::Reply decoded;
    Check(milter::DecodeReply(command, data_again, decoded));
    Check(SameFields(reply, decoded));
  }
  return 0;
}
