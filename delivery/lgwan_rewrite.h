// The address rewriting of delivery reports while LGWAN is set: the
// receiver rewrote a message's sender and recipients to their alias
// targets where the aliases' route texts said so; a report about such a
// message travels the other way, so its failed recipient and its sender
// are rewritten by the same rules before the report is built.
//
// An alias's route text is what its MappedTo value holds after the target
// and ",": a route digit ('0', '1' or '2'), then "," and an address pattern
// (common/mailtext/match.h) that is compared with the gateway host gateway.dat
// chooses for the sender.
#pragma once

#include <string>
#include <string_view>

namespace orvel::delivery {

// LGWANRewrite: may replace `recipient` and `sender` by alias targets; does
// nothing while LGWAN is 0.
void LGWANRewrite(std::string& recipient, std::string& sender);

// The gateway host the route table gateway.dat chooses for an address of
// `domain` (route.h); empty when no line names one.
std::string GatewayHostFor(std::string_view domain, std::string_view address);

}  // namespace orvel::delivery
