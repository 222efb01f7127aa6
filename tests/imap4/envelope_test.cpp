// ENVELOPE address lists as senders write them: quoted names with commas,
// comments, groups, source routes, addresses without a domain, and names
// that only a literal can carry.
#include "imap4/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::imap4 {
namespace {

// The list is the exact text expected. Each address in it has four slots in a fixed order: display
// name, source route, mailbox and host.
struct AddressCase {
  const char* value;
  const char* list;
};

TEST(Envelope, AddressListsAsWritten) {
  // A group opens with an entry whose host is NIL and closes with one that is NIL throughout. That
  // is why "nodomain" must give an empty string as its host: NIL there would read as the start of
  // a group. The {6} counts bytes, two characters of three bytes each.
  const AddressCase cases[] = {
      {"", "NIL"},
      {"a@b.test", "((NIL NIL \"a\" \"b.test\"))"},
      {"\"Doe, John\" <j@b.test>, c@d.test",
       "((\"Doe, John\" NIL \"j\" \"b.test\")(NIL NIL \"c\" \"d.test\"))"},
      {"Two Words <tw@b.test>", "((\"Two Words\" NIL \"tw\" \"b.test\"))"},
      {"x@b.test (Comment, here)", "((\"Comment, here\" NIL \"x\" \"b.test\"))"},
      {"<@relay.test:r@b.test>", "((NIL NIL \"r\" \"b.test\"))"},
      {"nodomain", "((NIL NIL \"nodomain\" \"\"))"},
      {"\"q\\\"uote\" <q@b.test>", "((\"q\\\"uote\" NIL \"q\" \"b.test\"))"},
      {"team: a@b.test, c@d.test;, e@f.test",
       "((NIL NIL \"team\" NIL)(NIL NIL \"a\" \"b.test\")(NIL NIL \"c\" \"d.test\")(NIL NIL NIL NIL)"
       "(NIL NIL \"e\" \"f.test\"))"},
      {"undisclosed-recipients:;", "((NIL NIL \"undisclosed-recipients\" NIL)(NIL NIL NIL NIL))"},
      {"\xE5\xA4\xAA\xE9\x83\x8E <t@b.test>", "(({6}\r\n\xE5\xA4\xAA\xE9\x83\x8E NIL \"t\" \"b.test\"))"},
      {",,, ;", "NIL"},
  };
  for (const AddressCase& c : cases) EXPECT_EQ(AddressList(c.value), c.list) << c.value;
}

TEST(Envelope, FieldsDefaultsAndFolding) {
  // The fold loses its line end but keeps the tab. The "To" line stands after the blank line, so
  // it is body text and the To slot stays NIL.
  const std::string header =
      "Date: 1 Feb 2026 10:00:00 +0000\r\n"
      "subject: two\r\n\tlines\r\n"
      "From: f@b.test\r\n"
      "Reply-To: \r\n"
      "In-Reply-To: <p@b.test>\r\n"
      "Subject: second subject is not taken\r\n"
      "\r\n"
      "To: body@b.test\r\n";
  EXPECT_EQ(EnvelopeItem(header),
            "ENVELOPE (\"1 Feb 2026 10:00:00 +0000\" \"two\tlines\" "
            "((NIL NIL \"f\" \"b.test\")) ((NIL NIL \"f\" \"b.test\")) ((NIL NIL \"f\" \"b.test\")) "
            "NIL NIL NIL \"<p@b.test>\" NIL)");
  // Without a From there is nothing to copy into Sender and Reply-To.
  EXPECT_EQ(EnvelopeItem(""), "ENVELOPE (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL)");
}

}  // namespace
}  // namespace orvel::imap4
