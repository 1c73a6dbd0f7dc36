// The controllers' inside, apart from the driver's header (both name the 8259 ports).
#include "platform/pc/pic.h"

#include <cstdint>

using namespace zelvoran;

namespace comm_test {

std::uint8_t master_in_service() { return pic_snapshot(false).isr; }

}  // namespace comm_test
