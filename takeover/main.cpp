// kerbo: the address-takeover watcher service.
#include "common/service/service_frame.h"
#include "takeover/kerbo_program.h"

int main(int argc, char** argv) {
  return orvel::common::RunServiceProgram(orvel::takeover::KerboDefinition(), argc, argv);
}
