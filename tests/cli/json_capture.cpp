/*
 * Appends JSON lines from the tests to newline-delimited files, one per process and kind, so that
 * repeated calls in a process add to the same file.
 */
#include "json_capture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

void Append(const char* kind, const std::vector<std::string>& lines) {
  const char* dir = std::getenv("MARDIKO_JSON_CAPTURE_DIR");  // NOLINT(concurrency-mt-unsafe): read only
  if (dir == nullptr || *dir == '\0' || lines.empty()) return;
  // One file per test process and kind: processes never share one.
  static const std::string process = std::to_string(std::random_device{}());
  // With an error_code, create_directories reports a failure there instead of throwing, so it
  // can't end a test.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::ofstream file(std::string(dir) + "/" + process + "." + kind + ".ndjson", std::ios::app);
  for (const std::string& line : lines) file << line << '\n';
}

}  // namespace

void CaptureCliJson(const std::vector<std::string>& args, const std::string& out) {
  // Plain output isn't JSON, so a run without --json would spoil the file.
  if (std::find(args.begin(), args.end(), "--json") == args.end()) return;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  Append("output", lines);
}

void CaptureLogRecords(const std::vector<std::string>& records) {
  Append("log", records);
}
