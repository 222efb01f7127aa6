// The program orvlds: the service frame with the delivery agent's own
// options "-gateway [host]" (stores SendGateway) and "-encode text" (prints
// the credential form of gateway.dat).
#pragma once

#include <optional>
#include <string_view>

namespace orvel::delivery {

// Handles "gateway" and "encode" (the word after "-" or "/"); the exit
// status, or nullopt for any other word.
std::optional<int> HandleAgentOption(std::string_view word, int argc, char** argv);

// The program entry of orvlds (and of test builds with other steps
// installed before it is called).
int RunDeliveryAgent(int argc, char** argv);

}  // namespace orvel::delivery
