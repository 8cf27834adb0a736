// What a production record names: the host and the firmware's SHA-256.
#include "platform/traceability.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "support/temp_dir.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

TEST(Traceability, Sha256OfKnownContents) {
  TempDir dir;
  // Known digests (FIPS 180-2 examples), and one across several read blocks.
  EXPECT_EQ(FileSha256(dir.Write("empty", "")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(FileSha256(dir.Write("abc", "abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(FileSha256(dir.Write("million", std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(FileSha256(dir.File("missing")), "");
}

TEST(Traceability, HostNameIsTheSystems) {
  char name[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_EQ(HostName(), name);
}

}  // namespace
