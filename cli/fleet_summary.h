#pragma once

#include <cstddef>
#include <string>

#include "device/fleet.h"
#include "json_output.h"

namespace mardiko {

// The tally of a run over several adapters, shared by flash and version: what
// each adapter's attempt ended in, and the run's exit code and outcome.
class FleetSummary {
 public:
  enum class Kind { Succeeded, Failed, Busy, Interrupted };

  // One attempt's result: its kind, exit code and outcome name.
  void Add(Kind kind, int exitCode, const char* outcome);
  // One adapter's report, flash or version.
  void Add(const AdapterReport& report);
  // The confirmation of a unit flashed with success, once it ended (its flash was added before).
  void AddConfirmation(const AdapterReport& report);
  // The run confirms its updates: the summary counts the confirmations too.
  void Confirming() { confirming_ = true; }
  // A record of the log could not be written.
  void LogFailed() { logFailed_ = true; }
  // The run failed as a whole once its adapters had results (a watch whose monitor
  // failed): at least exitCode, with its outcome and message in the summary.
  void Fault(const char* outcome, const std::string& message, int exitCode);
  const std::string& FaultMessage() const { return faultMessage_; }

  std::size_t Succeeded() const { return succeeded_; }
  std::size_t Attempts() const { return succeeded_ + failed_ + busy_ + interrupted_; }

  // The most serious exit code of the attempts; 2 when no adapter could be taken;
  // 4 when nothing worse happened but the log lost a record.
  int ExitCode() const;
  // The outcome of the attempt that set the exit code; success when it is 0.
  const char* Outcome() const;

  // The summary object. distinctAdapters: the ports the run had a row for (a
  // watch may try one port several times). withLog: flash's logFailed field.
  Json ToJson(const char* command, std::size_t distinctAdapters, bool withLog) const;
  // "2 flashed, 1 failed, 1 busy", and the interrupted when there were any; when
  // confirming, "; 1 confirmed, 1 version mismatch, 0 not confirmed" after it.
  std::string FlashLine() const;

  // The summary of a run that failed before any adapter was touched; logFailed: the log was
  // refused (said with withLog).
  static Json EarlyFailure(const char* command, const char* outcome, const std::string& message, int exitCode,
                           bool withLog, bool logFailed = false);

 private:
  std::size_t succeeded_ = 0;
  std::size_t failed_ = 0;
  std::size_t busy_ = 0;
  std::size_t interrupted_ = 0;
  bool confirming_ = false;
  std::size_t confirmed_ = 0;
  std::size_t mismatched_ = 0;
  std::size_t notConfirmed_ = 0;
  int worstCode_ = 0;
  const char* worstOutcome_ = nullptr;
  bool logFailed_ = false;
  const char* faultOutcome_ = nullptr;
  std::string faultMessage_;
  int faultCode_ = 0;

  int AttemptsCode() const;
};

}  // namespace mardiko
