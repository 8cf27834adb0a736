/*
 * Builds the message for a faulty record line: the fault picks a fixed text, and the line number
 * and a full stop follow it.
 */
#include "hexfile/messages.h"

namespace mardiko {

std::string RecordFaultMessage(RecordFault fault, std::uint64_t line) {
  std::string_view text;
  switch (fault) {
    case RecordFault::BadCharacter:
      text = kMsgBadCharacterInLine;
      break;
    case RecordFault::TooShort:
      text = kMsgTooShortInLine;
      break;
    case RecordFault::BadCount:
      text = kMsgBadCountInLine;
      break;
    case RecordFault::BadChecksum:
      text = kMsgBadChecksumInLine;
      break;
    // Returns here, since the code below would give an empty text a number.
    case RecordFault::None:
      return {};
  }
  return std::string(text) + std::to_string(line) + ".";
}

}  // namespace mardiko
