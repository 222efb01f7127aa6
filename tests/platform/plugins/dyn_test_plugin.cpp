// Test plug-in: exports MessageProc as the message modules do (folder,
// message file, a 256-byte option buffer that also carries the reply).
#include <stdio.h>
#include <string.h>

extern "C" __attribute__((visibility("default"))) int MessageProc(const char* folder, const char* file,
                                                                  char* option) {
  char reply[256];
  snprintf(reply, sizeof reply, "%s|%s|%s", folder, file, option);
  memcpy(option, reply, sizeof reply);
  return 1;
}
