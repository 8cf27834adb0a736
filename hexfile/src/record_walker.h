#pragma once

#include <cstddef>
#include <cstdint>

#include "hexfile/records.h"

namespace mardiko {

// Gives the records of the file their meaning: the Intel HEX base, the end
// record, where data bytes go. Each line is decoded once, and the bytes that
// pass its check are the bytes placed.
class RecordWalker {
 public:
  bool Ended() const { return ended_; }

  // line holds size characters (size > 0) of one line, mark first. For each
  // data record with data, onData(address, bytes, count) is called with the
  // absolute address, formed in 64 bits without wrap-around. A record line that
  // fails its check returns the fault and has no effect.
  template <typename OnData>
  RecordFault Visit(const char* line, std::size_t size, OnData&& onData) {
    if (line[0] == ':') {
      DecodeNotes notes;
      ParseHexRecord(hex_, line + 1, size - 1, &notes);
      if (const RecordFault fault = CheckHexRecord(hex_, size, notes); fault != RecordFault::None) return fault;
      switch (hex_.type) {
        case 0:
          if (hex_.count > 0) onData(base_ + hex_.address, hex_.data, std::size_t{hex_.count});
          break;
        case 1:
          ended_ = true;
          break;
        case 2:
          base_ = std::uint64_t{ExtendedValue()} << 4;
          break;
        case 4:
          base_ = std::uint64_t{ExtendedValue()} << 16;
          break;
        default:
          break;
      }
    } else if (line[0] == 'S') {
      DecodeNotes notes;
      ParseSRecord(srec_, line + 1, size - 1, &notes);
      // "S" and a digit is a record; any other "S" line is text that decodes to an ignored type.
      if (size > 1 && line[1] >= '0' && line[1] <= '9') {
        if (const RecordFault fault = CheckSRecord(srec_, size, notes); fault != RecordFault::None) return fault;
      }
      switch (srec_.type) {
        case 1:
        case 2:
        case 3: {
          const int addressLength = SRecordAddressLength(srec_.type);
          const int dataCount = srec_.count - 1 - addressLength;
          if (dataCount > 0) {
            const std::uint8_t* const a = srec_.bytes;
            // Two, three or four bytes, most significant first.
            std::uint64_t address = (std::uint64_t{a[0]} << 8) | a[1];
            if (addressLength >= 3) address = (address << 8) | a[2];
            if (addressLength == 4) address = (address << 8) | a[3];
            onData(address, srec_.bytes + addressLength, static_cast<std::size_t>(dataCount));
          }
          break;
        }
        case 7:
        case 8:
        case 9:
          ended_ = true;
          break;
        default:
          break;
      }
    }
    return RecordFault::None;
  }

 private:
  // The checked type 2 and 4 records carry exactly these two bytes.
  std::uint16_t ExtendedValue() const { return static_cast<std::uint16_t>((hex_.data[0] << 8) | hex_.data[1]); }

  std::uint64_t base_ = 0;  // the Intel HEX base
  bool ended_ = false;
  HexRecord hex_;
  SRecord srec_;
};

}  // namespace mardiko
