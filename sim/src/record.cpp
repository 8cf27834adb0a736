/*
 * Turns a finished session record into one line of text, in a fixed order: kind, byte count,
 * completion, how it ended, pieces for a download, and last the violations.
 */
#include "devsim/record.h"

namespace devsim {

namespace {

const char* KindName(SessionKind kind) {
  switch (kind) {
    case SessionKind::None:
      return "no session";
    case SessionKind::Download:
      return "download";
    case SessionKind::VersionQuery:
      return "version query";
    case SessionKind::Unknown:
      return "unknown session";
  }
  // Reached only when the value is none of the enumerators handled above.
  return "?";
}

}  // namespace

std::string Summary(const Record& record) {
  std::string text = KindName(record.kind);
  text += ": " + std::to_string(record.bytesReceived) + " bytes received, ";
  // A session is either a download or a query, so at most one of these flags is set.
  if (record.downloadComplete || record.queryComplete) {
    text += "complete";
  } else {
    text += "incomplete";
  }
  if (record.failedAt) text += ", scripted fault at " + ToString(*record.failedAt);
  if (record.hungUp) text += ", hung up";
  if (record.hostClosed) text += ", host closed the line";
  if (record.stopped) text += ", stopped";
  if (record.timedOut) text += ", timed out";
  if (record.kind == SessionKind::Download) {
    // What the host sent between two answers: the command, then each chunk.
    const std::size_t pieces = 1 + record.chunkSizes.size();
    // A full download gives 1 + 14 + 256 = 271 pieces; one that ends at the command gives 1.
    text += ", " + std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces");
  }
  if (record.violations.empty()) {
    text += "; no violations";
  } else {
    text += "; violations:";
    for (const std::string& violation : record.violations) text += " [" + violation + "]";
  }
  return text;
}

}  // namespace devsim
