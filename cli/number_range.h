#pragma once

namespace CLI {
class Validator;
}  // namespace CLI

namespace mardiko {

// An option's whole number from min to max, both included. Its usage error is in our own
// words ("Value 0 not in range 1 to 9"), which CLI11's Range changes from one release to
// the next.
CLI::Validator NumberRange(int min, int max);

}  // namespace mardiko
