// orvlds: the SMTP delivery agent.
#include "delivery/agent_program.h"
#include "delivery/delivery_steps.h"

int main(int argc, char** argv) {
  orvel::delivery::InstallSteps(orvel::delivery::MakeProductionSteps());
  return orvel::delivery::RunDeliveryAgent(argc, argv);
}
