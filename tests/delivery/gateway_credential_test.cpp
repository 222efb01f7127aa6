// The "-encode" form is the mode 3 credential of gateway.dat: read back by
// the credential reader it gives the text that was encoded.
#include <gtest/gtest.h>

#include "delivery/agent_program.h"
#include "delivery/gateway_credential.h"

namespace orvel::delivery {
namespace {

// Encodes sample texts and checks that mode '3' decodes each token to its text, while modes '1'
// and '2' take plain and base64 text; the second test gets such a token from the printed output of
// the option.
TEST(GatewayCredential, EncodedFormRoundTrips) {
  for (const char* text : {"user|password", "user@example.test|p a s s", "\xe3\x81\x82|x", "|"}) {
    const std::string token = EncodeGatewayCredential(text);
    EXPECT_EQ(token.find_first_of(",:"), std::string::npos) << text;  // gateway.dat separators
    EXPECT_EQ(DecodeGatewayCredential('3', token), text);
  }
  EXPECT_EQ(DecodeGatewayCredential('1', "u|p"), "u|p");
  EXPECT_EQ(DecodeGatewayCredential('2', "dXxw"), "u|p");
  // The text that mode '2' decodes to "u|p" gives an empty string under mode '0'.
  EXPECT_EQ(DecodeGatewayCredential('0', "dXxw"), "");
}

TEST(GatewayCredential, EncodeOptionPrintsTheToken) {
  char program[] = "orvlds";
  char option[] = "-encode";
  char text[] = "user|secret";
  char* argv[] = {program, option, text, nullptr};
  testing::internal::CaptureStdout();
  const std::optional<int> status = HandleAgentOption("ENCODE", 3, argv);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  const std::string head = "base64 pack(encode)\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  // The token lies between the heading line and one closing character, hence the extra 1. The
  // heading assertion comes first, so the start position is within the output.
  const std::string token = out.substr(head.size(), out.size() - head.size() - 1);
  EXPECT_EQ(DecodeGatewayCredential('3', token), "user|secret");
  EXPECT_EQ(HandleAgentOption("other", 3, argv), std::nullopt);
}

}  // namespace
}  // namespace orvel::delivery
