/*
 * Checks firmware signature verification against keys and signatures made by the real minisign
 * program. The material is made once before the parameterised cases and handed to them as const; a
 * case that needs something altered or missing writes its copy into a scratch directory of its
 * own. Each table row prepares paths, and one shared test body passes them to the verifier and
 * compares the result with the row. When minisign is not installed the rows are skipped, while the
 * test of the message texts at the end still runs.
 */
#include "signature/firmware_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using mardiko::SignatureError;

// SetUpTestSuite looks for this with exists(), which does not search PATH, so it has to be a path
// to the program and not a bare command name.
constexpr const char* kMinisign = MARDIKO_MINISIGN;
// Given to minisign with -t when signing and expected back in the accepted cases. The two texts
// differ, so the comment that comes back also tells which signature file was read.
constexpr const char* kPrehashedComment = "release 1.14.1 prehashed";
constexpr const char* kLegacyComment = "release 1.14.1 legacy";

// What minisign made once for every case: key pairs A and B, a firmware file signed prehashed
// (beside it) and legacy with A and prehashed with B, and another file signed with A.
struct Made {
  TempDir dir;
  std::string keyA, keyB, idA, idB;
  std::string firmware, legacySignature, signatureByB;
  std::string other;
  std::string failure;  // why minisign could not make them
};

// Needs at least one argument: once the program name is put in front, args[1] is the mode that the
// failure text names, as in "minisign -G failed: ...".
bool Minisign(Made& made, std::vector<std::string> args) {
  args.insert(args.begin(), kMinisign);
  const ProgramRun run = RunProgram(args, made.dir.Path().string());
  if (run.exitCode != 0) made.failure = "minisign " + args[1] + " failed: " + run.err;
  return run.exitCode == 0;
}

// The id minisign prints in the public key's comment line. It pads with spaces where the id has
// leading zeros; the check gives all 16 digits.
std::string PrintedKeyId(const std::string& publicKeyPath) {
  const std::string text = ReadWholeFile(publicKeyPath);
  const std::string first = text.substr(0, text.find('\n'));
  // The id is the last 16 characters of the first line, so "   123456789ABCD" becomes
  // "000123456789ABCD". A shorter line gives an empty id.
  std::string id = first.size() >= 16 ? first.substr(first.size() - 16) : std::string{};
  std::replace(id.begin(), id.end(), ' ', '0');
  return id;
}

// Spans several read blocks and ends inside one, so a lost last block shows.
std::string FirmwareText() {
  std::string text;
  for (unsigned i = 0; text.size() < 200'000; ++i) {
    // Unsigned multiplication wraps modulo 2^32, so the text is the same on each run: i = 0, 1, 2
    // give 0, 2654435761 and 1013904226. The varying number of digits keeps the lines from having
    // one fixed length. They only resemble HEX records, which is enough because the signature
    // covers plain bytes.
    text += ":10" + std::to_string(i * 2654435761U) + "00FF11223344556677889900AABBCCDDEE\r\n";
  }
  return text + ":00000001FF\r\n";
}

std::unique_ptr<Made> MakeAll() {
  auto made = std::make_unique<Made>();
  Made& m = *made;
  m.keyA = m.dir.File("a.pub");
  m.keyB = m.dir.File("b.pub");
  m.firmware = m.dir.Write("fw.hex", FirmwareText());
  m.other = m.dir.Write("other.hex", ":00000001FF\r\n");
  // The prehashed signature by A is made without -x and takes minisign's default name,
  // fw.hex.minisig. The other two signatures of the same file need names of their own, or they
  // would collide with it.
  m.legacySignature = m.dir.File("fw.hex.legacy.minisig");
  m.signatureByB = m.dir.File("fw.hex.by-b.minisig");
  const std::string secretA = m.dir.File("a.sec");
  // The commands below depend on each other: both key pairs must exist before anything is signed.
  // The && chain stops at the first failure, so its message is the one kept in failure. -W makes
  // keys without a password, as nobody is there to type one.
  const std::string secretB = m.dir.File("b.sec");
  (void)(Minisign(m, {"-G", "-W", "-p", m.keyA, "-s", secretA}) &&
         Minisign(m, {"-G", "-W", "-p", m.keyB, "-s", secretB}) &&
         Minisign(m, {"-S", "-s", secretA, "-m", m.firmware, "-t", kPrehashedComment}) &&
         Minisign(m, {"-S", "-l", "-s", secretA, "-m", m.firmware, "-x", m.legacySignature, "-t", kLegacyComment}) &&
         Minisign(m, {"-S", "-s", secretB, "-m", m.firmware, "-x", m.signatureByB}) &&
         Minisign(m, {"-S", "-s", secretA, "-m", m.other}));
  m.idA = PrintedKeyId(m.keyA);
  m.idB = PrintedKeyId(m.keyB);
  return made;
}

// A newline ends a line and does not start another: "a\nb" and "a\nb\n" both give two lines, and
// empty text gives none. A '\r' stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The end goes after the last line too, so Join(Lines(text)) gives back a text that ended in a
// newline, and "\r\n" turns it into a CRLF copy.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The bytes of a Base64 line, changed by edit and encoded again.
template <typename Edit>
std::string EditBase64(const std::string& line, Edit edit) {
  // Decoded Base64 is never longer than its text, so the line's own length is room enough.
  std::vector<unsigned char> bytes(line.size());
  std::size_t length = 0;
  // With no end pointer libsodium fails unless the whole line decodes, and with no set of ignored
  // characters even a trailing '\r' makes it fail.
  if (sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "undecodable";
  }
  // Cut to the decoded length before edit runs, so that pop_back() takes off the last real byte
  // and not spare room.
  bytes.resize(length);
  edit(bytes);
  // The length macro counts the terminating NUL, which libsodium insists on writing: 41 bytes need
  // 56 characters and 57 bytes of room.
  std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // its NUL
  return encoded;
}

// A copy of a text file with line `index` replaced by what edit makes of it.
template <typename Edit>
std::string EditLine(const std::string& from, const TempDir& scratch, const std::string& name, std::size_t index,
                     Edit edit) {
  std::vector<std::string> lines = Lines(ReadWholeFile(from));
  if (index < lines.size()) lines[index] = edit(lines[index]);
  return scratch.Write(name, Join(lines));
}

struct Inputs {
  std::string firmware, key;
  // Without a value the verifier has to look beside the firmware, at its path plus ".minisig".
  std::optional<std::string> signature;
  std::vector<std::string> mentions;  // what the message must name
};

struct Case {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture. They get the material as
  // an argument because the table is built before minisign has run.
  Inputs (*prepare)(const Made&, const TempDir& scratch);
  SignatureError expected;
  const char* trustedComment;  // when accepted
};

// Its name, not its bytes, in test names and failures.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

std::string PrehashedSignature(const Made& m) {
  return m.firmware + ".minisig";
}

// The names become test names, so they must be unique and hold only letters, digits and
// underscores.
const Case kCases[] = {
    {"prehashed_accepted",
     [](const Made& m, const TempDir&) {
       return Inputs{m.firmware, m.keyA, std::nullopt, {}};
     },
     SignatureError::None, kPrehashedComment},
    {"legacy_accepted",
     [](const Made& m, const TempDir&) {
       // The prehashed signature still lies beside the firmware. Getting the legacy comment back
       // shows that the path given here took precedence.
       return Inputs{m.firmware, m.keyA, m.legacySignature, {}};
     },
     SignatureError::None, kLegacyComment},
    {"crlf_line_ends_accepted",
     [](const Made& m, const TempDir& s) {
       // The trusted comment is itself signed, so a '\r' left on its line would make that
       // signature fail as well as spoil the comparison with the expected text.
       const std::string key = s.Write("a.pub", Join(Lines(ReadWholeFile(m.keyA)), "\r\n"));
       const std::string sig = s.Write("fw.minisig", Join(Lines(ReadWholeFile(PrehashedSignature(m))), "\r\n"));
       return Inputs{m.firmware, key, sig, {}};
     },
     SignatureError::None, kPrehashedComment},

    // The file, or what the signature says about it, changed.
    {"last_byte_changed",
     [](const Made& m, const TempDir& s) {
       std::string bytes = ReadWholeFile(m.firmware);
       // Flips one bit of the final '\n' (0x0A becomes 0x0B) and keeps the size, so only a check
       // that reads to the very end notices.
       bytes.back() ^= 0x01;
       const std::string firmware = s.Write("fw.hex", bytes);
       // The signature is looked for beside the firmware, so the altered copy needs one next to
       // it.
       s.Write("fw.hex.minisig", ReadWholeFile(PrehashedSignature(m)));
       return Inputs{firmware, m.keyA, std::nullopt, {firmware, firmware + ".minisig", m.idA}};
     },
     SignatureError::BadSignature, nullptr},
    {"first_byte_changed_legacy",
     [](const Made& m, const TempDir& s) {
       std::string bytes = ReadWholeFile(m.firmware);
       // The file begins with ':', so this is a real change of one byte.
       bytes.front() = ';';
       return Inputs{s.Write("fw.hex", bytes), m.keyA, m.legacySignature, {m.legacySignature}};
     },
     SignatureError::BadSignature, nullptr},
    {"signature_over_other_file",
     [](const Made& m, const TempDir&) {
       // A genuine signature by the right key, so the key ids agree and the firmware bytes are
       // what must fail.
       return Inputs{m.firmware, m.keyA, m.other + ".minisig", {m.firmware}};
     },
     SignatureError::BadSignature, nullptr},
    {"prehashed_relabelled_legacy",
     [](const Made& m, const TempDir& s) {
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 1, [](const std::string& line) {
         // The second byte tells "ED" (prehashed) from "Ed" (legacy). Relabelled, the signature is
         // checked against the file itself and not its hash, and cannot match.
         return EditBase64(line, [](std::vector<unsigned char>& b) { b[1] = 'd'; });
       });
       return Inputs{m.firmware, m.keyA, sig, {}};
     },
     SignatureError::BadSignature, nullptr},
    {"trusted_comment_altered",
     [](const Made& m, const TempDir& s) {
       // The signature over the firmware stays valid here. Only the last line, which also covers
       // the trusted comment, can show the change.
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 2,
                                        [](const std::string&) { return std::string("trusted comment: release 9.9"); });
       return Inputs{m.firmware, m.keyA, sig, {sig, "trusted comment"}};
     },
     SignatureError::BadTrustedComment, nullptr},
    {"other_keys_signature",
     [](const Made& m, const TempDir&) {
       // B's signature of this firmware is valid in itself. The differing ids have to be reported,
       // both of them, and not a bad signature.
       return Inputs{m.firmware, m.keyA, m.signatureByB, {m.idA, m.idB}};
     },
     SignatureError::KeyIdMismatch, nullptr},

    // Signature files that are missing or not whole.
    {"no_signature_file",
     [](const Made& m, const TempDir& s) {
       // Copied because the original firmware has a signature beside it that would be found.
       const std::string firmware = s.Write("fw.hex", ReadWholeFile(m.firmware));
       return Inputs{firmware, m.keyA, std::nullopt, {"no signature file " + firmware + ".minisig"}};
     },
     SignatureError::NoSignatureFile, nullptr},
    {"truncated_signature",
     [](const Made& m, const TempDir& s) {
       const std::string text = ReadWholeFile(PrehashedSignature(m));
       const std::string sig = s.Write("fw.minisig", text.substr(0, text.size() / 2));
       return Inputs{m.firmware, m.keyA, sig, {sig}};
     },
     SignatureError::MalformedSignature, nullptr},
    {"signature_without_its_last_line",
     [](const Made& m, const TempDir& s) {
       std::vector<std::string> lines = Lines(ReadWholeFile(PrehashedSignature(m)));
       // Drops the signature over the trusted comment. The firmware signature remains intact, but
       // the file must still be refused.
       lines.pop_back();
       return Inputs{m.firmware, m.keyA, s.Write("fw.minisig", Join(lines)), {}};
     },
     SignatureError::MalformedSignature, nullptr},
    {"signature_line_with_more_after_its_padding",
     [](const Made& m, const TempDir& s) {
       // "AAAA" is good Base64 alone, but the 74 signature bytes encode to 100 characters ending
       // in '='. A decoder that stopped at the padding would miss the extra text.
       const std::string sig =
           EditLine(PrehashedSignature(m), s, "fw.minisig", 1, [](const std::string& line) { return line + "AAAA"; });
       return Inputs{m.firmware, m.keyA, sig, {}};
     },
     SignatureError::MalformedSignature, nullptr},
    {"unknown_signature_algorithm",
     [](const Made& m, const TempDir& s) {
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 1, [](const std::string& line) {
         return EditBase64(line, [](std::vector<unsigned char>& b) { b[1] = 'X'; });
       });
       return Inputs{m.firmware, m.keyA, sig, {}};
     },
     SignatureError::MalformedSignature, nullptr},

    // Public key files that are not one.
    {"key_of_garbage",
     [](const Made& m, const TempDir& s) {
       const std::string key = s.Write("a.pub", "-----BEGIN PUBLIC KEY-----\n");
       return Inputs{m.firmware, key, std::nullopt, {"malformed public key file " + key}};
     },
     SignatureError::MalformedKey, nullptr},
    {"key_without_comment_line",
     [](const Made& m, const TempDir& s) {
       // The key line itself is untouched, so the missing comment line is the one thing to object
       // to.
       return Inputs{m.firmware, s.Write("a.pub", Lines(ReadWholeFile(m.keyA))[1] + "\n"), std::nullopt, {}};
     },
     SignatureError::MalformedKey, nullptr},
    {"key_one_byte_short",
     [](const Made& m, const TempDir& s) {
       // 42 bytes and 41 bytes both encode to 56 characters, so the length of the text does not
       // give the short key away; the decoded length does.
       const std::string key = EditLine(m.keyA, s, "a.pub", 1, [](const std::string& line) {
         return EditBase64(line, [](std::vector<unsigned char>& b) { b.pop_back(); });
       });
       return Inputs{m.firmware, key, std::nullopt, {}};
     },
     SignatureError::MalformedKey, nullptr},
    {"key_unknown_algorithm",
     [](const Made& m, const TempDir& s) {
       const std::string key = EditLine(m.keyA, s, "a.pub", 1, [](const std::string& line) {
         // "ED" is a valid label in a signature but not in a key, which carries "Ed".
         return EditBase64(line, [](std::vector<unsigned char>& b) { b[1] = 'D'; });
       });
       return Inputs{m.firmware, key, std::nullopt, {}};
     },
     SignatureError::MalformedKey, nullptr},

    // Files that cannot be read.
    {"missing_key_file",
     [](const Made& m, const TempDir& s) {
       return Inputs{m.firmware, s.File("none.pub"), std::nullopt, {}};
     },
     SignatureError::UnreadableKey, nullptr},
    {"missing_firmware",
     [](const Made& m, const TempDir& s) {
       // The signature is given explicitly, since none.hex has none beside it and that would be a
       // second fault.
       return Inputs{s.File("none.hex"), m.keyA, PrehashedSignature(m), {s.File("none.hex")}};
     },
     SignatureError::UnreadableFirmware, nullptr},
    {"legacy_over_1_gib",
     [](const Made& m, const TempDir& s) {
       const std::string firmware = s.Write("big.hex", "");
       std::filesystem::resize_file(firmware, mardiko::kMaxLegacySignedBytes + 1);  // sparse: nothing written
       // The signature belongs to another file, yet the size is the expected error, so the limit
       // has to be applied before the signature is judged.
       return Inputs{firmware, m.keyA, m.legacySignature, {firmware}};
     },
     SignatureError::FirmwareTooLarge, nullptr},
};

class SignatureCheckTest : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    // Left null when the program is absent, which the test body turns into a skip. A program that
    // is there but fails leaves its text in failure, and that fails the test.
    if (std::filesystem::exists(kMinisign)) made_ = MakeAll();
  }
  // Releases the material when the suite ends and does not leave it to the destruction of statics
  // at exit.
  static void TearDownTestSuite() { made_.reset(); }
  static std::unique_ptr<Made> made_;
};
std::unique_ptr<Made> SignatureCheckTest::made_;

TEST_P(SignatureCheckTest, Verifies) {
  if (!made_) GTEST_SKIP() << "minisign is not installed (Debian package minisign): no keys or signatures to check";
  ASSERT_EQ(made_->failure, "");
  const Case& c = GetParam();
  // New for each case, so cases can reuse names such as fw.minisig. It must live until the
  // verifier has read the files.
  const TempDir scratch;
  const Inputs in = c.prepare(*made_, scratch);

  const mardiko::SignatureCheck check = mardiko::VerifyFirmwareSignature(in.firmware, in.key, in.signature);

  EXPECT_EQ(check.error, c.expected) << check.message;
  // Checked on failures too: the path is reported even when no file is there.
  EXPECT_EQ(check.signaturePath, in.signature.value_or(in.firmware + ".minisig"));
  if (c.expected == SignatureError::None) {
    EXPECT_TRUE(check.Passed());
    EXPECT_EQ(check.message, "");
    EXPECT_EQ(check.keyId, made_->idA);
    EXPECT_EQ(check.trustedComment, c.trustedComment);
    return;
  }
  EXPECT_FALSE(check.Passed());
  EXPECT_EQ(check.trustedComment, "") << "a comment whose signature was not checked is not trusted";
  EXPECT_TRUE(check.message.starts_with("signature check failed: ")) << check.message;
  // A row with no mentions is held only to the common prefix.
  for (const std::string& mention : in.mentions) {
    EXPECT_NE(check.message.find(mention), std::string::npos) << check.message << "\nshould name " << mention;
  }
}

std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}
INSTANTIATE_TEST_SUITE_P(Signature, SignatureCheckTest, testing::ValuesIn(kCases), CaseName);

// Each check has a message of its own, and every field it names is filled in.
TEST(SignatureMessages, OnePerCheckWithEveryFieldFilled) {
  const mardiko::SignatureFiles files{"fw.hex", "key.pub", "fw.hex.minisig", "0123456789ABCDEF", "FEDCBA9876543210"};
  EXPECT_EQ(mardiko::SignatureErrorMessage(SignatureError::None, files), "");
  std::set<std::string> seen;
  // Walks the enumerators by number, so they must be contiguous. A value added after
  // BadTrustedComment is not visited until this bound moves.
  for (int e = static_cast<int>(SignatureError::CryptoUnavailable);
       e <= static_cast<int>(SignatureError::BadTrustedComment); ++e) {
    const std::string message = mardiko::SignatureErrorMessage(static_cast<SignatureError>(e), files);
    EXPECT_TRUE(message.starts_with("signature check failed: ")) << message;
    // A '{' left in the text would be a field that was not filled in.
    EXPECT_EQ(message.find('{'), std::string::npos) << message;
    EXPECT_TRUE(seen.insert(message).second) << "twice: " << message;
  }
}

}  // namespace
