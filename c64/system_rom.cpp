#include <cstdint>

#include "c64/machine.h"

namespace zirpel::c64 {

// c64/system-rom.bin, as the build reads it.
const std::uint8_t kSystemRom[8192] = {
#include "system_rom_data.inc"
};

}  // namespace zirpel::c64
