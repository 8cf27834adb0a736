#pragma once

#include <string>
#include <vector>

// Keeps what the tests read as JSON for the schema check (scripts/check-json.py), in the folder
// that MARDIKO_JSON_CAPTURE_DIR names; does nothing without it.

// The standard output of a run of mardiko-cli with args: every line, when args hold --json.
void CaptureCliJson(const std::vector<std::string>& args, const std::string& out);
// Records of a --log file.
void CaptureLogRecords(const std::vector<std::string>& records);
