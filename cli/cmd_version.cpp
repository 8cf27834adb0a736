/*
 * Asks one adapter or several for their version and prints the answers. The options write straight
 * into a shared Job whose kind is set to Version beforehand, so the callback has nothing to copy:
 * it picks RunVersion for a single target and RunFleetVersion otherwise. The value returned
 * becomes the exit code.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "device/job.h"
#include "fleet_flash.h"
#include "json_output.h"
#include "outcomes.h"
#include "printable_text.h"
#include "report_json.h"
#include "serial_option.h"

namespace mardiko {

namespace {

// One adapter: its one answer.
int RunVersion(const Job& job, bool json) {
  // The base observer is used as it is: no progress is shown, and the answer is printed from the
  // report once RunJob has returned.
  IJobObserver quiet;
  const JobResult result = RunJob(job, quiet);
  const AdapterReport& report = result.reports.front();
  if (json) {
    PrintJson(SingleVersionJson(report));
  } else {
    // The line carries the adapter's own text, which may hold control characters.
    std::FILE* stream = report.Succeeded() ? stdout : stderr;
    std::fprintf(stream, "%s\n", TextFor(stream, report.message).c_str());
    // Relies on matched being false only when --expect gave a version, since job.expected is read
    // here unchecked. The prefix is empty because one adapter needs no path before its line; the
    // fleet's run passes the path.
    if (report.matched == false) PrintMismatch("", *job.expected);
  }
  return VersionExitCode(report);
}

}  // namespace

void AddVersionCommand(CLI::App& app, int& exitCode) {
  // Kept alive by the callback, as the options fill it during the parse, after this function has
  // returned.
  auto job = std::make_shared<Job>();
  job->kind = JobKind::Version;
  auto json = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("version",
                                     "Asks the adapter for its kind and firmware version and prints the version line.\n"
                                     "With --all, asks every adapter present and prints one line per port.\n"
                                     "With --expect, an answer that is not the version given exits with 5.\n" +
                                         ExitCodesHelp({{kExitOk},
                                                        {kExitNoAdapter},
                                                        {kExitDeviceFailed, "the query failed"},
                                                        {kExitVersionMismatch},
                                                        {kExitUsage},
                                                        {kExitInternal}}));
  // Each --port takes one value, so a word after it is not taken as a second port.
  CLI::Option* portOption = cmd->add_option("--port", job->targets.ports,
                                            "open this serial port instead of finding the adapter; may be repeated")
                                ->allow_extra_args(false);
  CLI::Option* allOption = cmd->add_flag("--all", job->targets.all, "ask every adapter present");
  AddSerialOption(*cmd, job->targets.serials,
                  "ask the adapter with this USB serial number, found by discovery; may be repeated")
      ->excludes(portOption)
      ->excludes(allOption);
  cmd->add_option("--expect", job->expected,
                  "the firmware version the adapter must answer: its version text alone or the whole line as\n"
                  "shown; another answer exits with 5")
      ->type_name("TEXT");
  cmd->add_flag("--json", *json,
                "print one JSON object with the outcome instead of the line; with several adapters, one\n"
                "object per adapter and a summary object, one per line");
  cmd->callback([job, json, &exitCode] {
    exitCode = job->targets.Single() ? RunVersion(*job, *json) : RunFleetVersion(*job, *json);
  });
}

}  // namespace mardiko
