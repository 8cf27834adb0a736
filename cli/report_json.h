#pragma once

#include <chrono>
#include <string>

#include "device/fleet.h"
#include "json_output.h"
#include "unit_trace.h"

namespace mardiko {

class LoadedFirmware;

// Every adapter's report as JSON, each object made here and nowhere else: what
// --json prints for one adapter and for each of several, and each --log record.
// The fields keep their names, order and values; new ones are only added.

// flash with one adapter (--port or discovery's first).
Json SingleFlashJson(const AdapterReport& report, const LoadedFirmware& firmware);
// flash refused before any port was opened: the firmware's signature did not pass.
Json SignatureRefusalJson(const LoadedFirmware& firmware, const Json& port);
// One adapter of flash --all, --watch, --serial or several --port; time: when it ended.
Json FleetFlashJson(const AdapterReport& report, const UnitTrace& trace, std::chrono::system_clock::time_point time);
// The --log record of one adapter's result; time: when it ended.
Json LogRecordJson(const AdapterReport& report, const UnitTrace& trace, std::chrono::system_clock::time_point time);
// version with one adapter.
Json SingleVersionJson(const AdapterReport& report);
// One adapter of version --all, --serial or several --port.
Json FleetVersionJson(const AdapterReport& report);

}  // namespace mardiko
