// A library that loads but exports no MessageProc.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
