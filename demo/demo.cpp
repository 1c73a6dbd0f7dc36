// The demonstration door's main sequence.
#include "demo/demo.h"

#include "platform/runtime.h"

void demo_main() { halt(0); }
