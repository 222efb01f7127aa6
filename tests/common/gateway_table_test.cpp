// The route table gateway.dat against a golden file: the lookups of
// gateway_table/lookups.in in gateway_table/gateway.dat give exactly
// gateway_table/lookups.ref (key matching, the turn of the gateways by the
// clock, ports, TLS marks, credential modes, bracketed IPv6 hosts, "://",
// and the two readers' line limits).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/spool/gateway_table.h"
#include "platform/files/text_file.h"

namespace orvel::common {
namespace {

std::filesystem::path Folder() { return std::filesystem::path(__FILE__).parent_path() / "gateway_table"; }

TEST(GatewayTable, LookupsMatchTheGoldenFile) {
  std::vector<std::string> lookups;
  ASSERT_TRUE(platform::ReadTextLines(Folder() / "lookups.in", lookups));
  std::string actual;
  for (const std::string& line : lookups) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string domain, address;
    int second = 0;
    std::size_t limit = 0;
    std::getline(fields, domain, '\t');
    std::getline(fields, address, '\t');
    fields >> second >> limit;
    GatewaySpec g;
    const int result = ReadGatewayTable(Folder() / "gateway.dat", domain, address, limit, second, g);
    actual += domain + " " + std::to_string(second) + " " + std::to_string(limit) + " -> " +
              std::to_string(result) + " host=" + g.host + " port=" + std::to_string(g.port) +
              " tls=" + (g.implicit_tls ? "1" : "0") +
              " mode=" + (g.mode == '\0' ? std::string("-") : std::string(1, g.mode)) +
              " credential=" + g.credential + "\n";
  }
  std::string expected;
  ASSERT_TRUE(platform::ReadFile(Folder() / "lookups.ref", expected));
  EXPECT_EQ(actual, expected) << "actual output:\n" << actual;
}

TEST(GatewayTable, MissingTableMatchesNothing) {
  GatewaySpec g;
  g.host = "left over";
  EXPECT_EQ(
      ReadGatewayTable(Folder() / "missing.dat", "corp.test", "a@corp.test", kGatewayLineDelivery, 0, g), 0);
  EXPECT_TRUE(g.host.empty());
}

}  // namespace
}  // namespace orvel::common
