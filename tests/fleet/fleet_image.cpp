/*
 * Builds HEX text and the bytes it must load as from the same records.
 */
#include "fleet_image.h"

#include <algorithm>

#include "support/hex_record.h"

FleetFirmware MakeFleetFirmware() {
  FleetFirmware fw;
  fw.first16k.assign(0x4000, 0xFF);
  for (std::uint16_t address = 0; address < 0x4000; address += 0x400) {
    const std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(address >> 8), 0x5A,
                                            static_cast<std::uint8_t>(address >> 10)};
    fw.text += HexRecordLine(0, address, data);
    std::copy(data.begin(), data.end(), fw.first16k.begin() + address);
  }
  // The type 4 record raises the base to 0x10000, so 0x99 lands there, outside first16k.
  fw.text += HexRecordLine(4, 0, {0x00, 0x01}) + HexRecordLine(0, 0x0000, {0x99}) + HexRecordLine(1, 0, {});
  return fw;
}
