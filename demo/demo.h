// The demonstration door, "Zelvoran Test Program".
#pragma once

// The main sequence; ends the program with halt(0).
void demo_main();
