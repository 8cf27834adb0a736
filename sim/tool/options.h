// The command line of mardiko-devsim.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "devsim/script.h"

namespace devsim_tool {

struct Options {
  devsim::Config config;
  bool once = false;
  std::string link;       // empty: no link
  std::string saveImage;  // empty: not saved

  // Raw texts, turned into config by Finish().
  std::string closingByte = "0x00";
  std::string finalAck = "0x00";
  std::vector<std::string> refuse, silence, garbage, shortAnswers, slow, hangUp;
  int kindByte3 = -1;
  long long hangUpAfter = -1;
};

void AddOptions(CLI::App& app, Options& options);

// Fills options.config from the raw texts; throws CLI::ValidationError on a bad value.
void Finish(Options& options);

}  // namespace devsim_tool
