// The program orvlds: the service frame with the delivery agent's own
// options "-gateway [host]" (stores SendGateway) and "-encode text" (prints
// the credential form of gateway.dat).
//
// The floors of delivery/: a file includes only files of its own or a lower
// floor, never one above it; the queue engine knows the delivery steps
// above it only through delivery_steps.h.
//   0  agent_settings gateway_credential list_copy mailbox_copy
//      marker_lists smtp_reply
//   1  agent_state pending_features rcp_info
//   2  agent_settings_dump delivery_log delivery_steps list_codes
//      smtp_transport
//   3  alias_list_resolution exclusive_locks file_helpers local_domain
//      local_trace mailbox_control
//   4  delivered_batch generated_message list_articles list_keys mx_cache
//      recipient_resolution retry undelivered_report xoauth2_token
//   5  auto_forward auto_reply list_distribution message_delivery route
//      spool_recovery
//   6  lgwan_rewrite list_commands queue_engine retry_walk smtp_client
//   7  local_delivery queue_pass remote_delivery report smtp_auth_client
//      smtp_data
//   8  list_delivery smtp_dialogue step_factory
//   9  service_start
//   10 agent_program, then main.cpp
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
