/*
 * Runs VerifyFirmwareSignature over a table of good, altered, forged, broken and absent files, and
 * checks that the messages for its errors stay distinct. Each table row prepares its inputs from
 * the committed fixtures: where a case needs a changed file, it reads the fixture, edits the text
 * or its decoded Base64, and writes the result to a scratch directory. The one parameterized test
 * then compares the error, signature path, key id, trusted comment and message with what the row
 * expects. The rows share the fixture paths and key ids, which are worked out once and then only
 * read, so no case depends on another having run.
 */
#include "signature/firmware_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using mardiko::SignatureError;

// Both texts have to equal what was signed into the fixtures, without the "trusted comment: " that
// precedes it on the line. Signing the fixtures again with another comment means changing them
// here too.
constexpr const char* kPrehashedComment = "release 1.14.1 prehashed";
constexpr const char* kLegacyComment = "release 1.14.1 legacy";

// The committed fixtures that minisign made once (fixtures/make-fixtures.sh): test keys A and B, a
// firmware file signed prehashed (beside it) and legacy with A and prehashed with B, and another
// file signed with A.
struct Made {
  // Apart from the two ids, these are paths, not contents. The prehashed signature has no field
  // because its path follows from firmware; see PrehashedSignature.
  std::string keyA, keyB, idA, idB;
  std::string firmware, legacySignature, signatureByB;
  std::string other;
};

std::string Fixture(const std::string& name) {
  return std::string(MARDIKO_SIGNATURE_FIXTURES) + "/" + name;
}

// The id minisign prints in the public key's comment line. It pads with spaces where the id has
// leading zeros; the check gives all 16 digits.
std::string PrintedKeyId(const std::string& publicKeyPath) {
  // The id is taken as the last 16 characters of the first line, so "  3456789ABCDEF0" becomes
  // "003456789ABCDEF0". A shorter first line gives an empty id rather than an exception from
  // substr.
  const std::string text = ReadWholeFile(publicKeyPath);
  const std::string first = text.substr(0, text.find('\n'));
  std::string id = first.size() >= 16 ? first.substr(first.size() - 16) : std::string{};
  std::replace(id.begin(), id.end(), ' ', '0');
  return id;
}

const Made& Fixtures() {
  // Built on the first call and const from then on. Cases get it by const reference and write
  // their changed copies to scratch, so the committed files stay as they are for the next case.
  static const Made made = [] {
    Made m;
    m.keyA = Fixture("test-only-a.pub");
    m.keyB = Fixture("test-only-b.pub");
    m.firmware = Fixture("fw.hex");
    m.legacySignature = Fixture("fw.hex.legacy.minisig");
    m.signatureByB = Fixture("fw.hex.by-b.minisig");
    m.other = Fixture("other.hex");
    m.idA = PrintedKeyId(m.keyA);
    m.idB = PrintedKeyId(m.keyB);
    return m;
  }();
  return made;
}

// A digit's position is its 6-bit value; decoding, encoding and the case that sets unused bits all
// rely on that order.
constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A lenient decoder for well-formed fixture lines: it stops at the first character that is no
// digit, padding included, and drops leftover bits without checking them. It can't be used to tell
// whether a line is valid Base64.
std::vector<unsigned char> FromBase64(const std::string& text) {
  std::vector<unsigned char> bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const std::size_t digit = kBase64Digits.find(c);
    if (digit == std::string_view::npos) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    // Held counts the bits not yet written out and is 0, 2, 4 or 6 after each digit; older bits
    // stay above them and the cast cuts them off. For "QUI=" the digits are 16, 20 and 8: after
    // the second, 12 bits are held and 1044 >> 4 gives 65; after the third, 10 are held and the
    // low byte of 66824 >> 2 gives 66. The last 2 bits are dropped.
    if ((held += 6) >= 8) bytes.push_back(static_cast<unsigned char>(bits >> (held -= 8)));
  }
  return bytes;
}

std::string ToBase64(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    for (std::size_t d = 0; d < 4; ++d) {
      // A group of n bytes yields n + 1 digits and is padded to four. With two bytes in all, i is
      // 0, so d = 0, 1 and 2 give digits and d = 3 gives '='.
      text += i + d <= bytes.size() ? kBase64Digits[(group >> (18 - 6 * d)) & 0x3F] : '=';
    }
  }
  return text;
}

// A final newline adds no empty line, and a last line without one is still kept: "a\nb" and
// "a\nb\n" both give two lines. A carriage return would stay on its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string Join(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  // The last line gets its end too, so Join(Lines(text)) always closes with a newline even where
  // text did not.
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The bytes of a Base64 line, changed by edit and encoded again.
template <typename Edit>
std::string EditBase64(const std::string& line, Edit edit) {
  std::vector<unsigned char> bytes = FromBase64(line);
  edit(bytes);
  return ToBase64(bytes);
}

// Adds the order of the group, 2^252 + 27742317777372353535851937790883648493, to a 32-byte
// little-endian scalar (one below it stays below 2^256).
void AddGroupOrder(unsigned char* scalar) {
  constexpr std::array<unsigned char, 32> kOrder{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  unsigned carry = 0;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    // Adds byte by byte from the lowest, carrying as on paper: a scalar byte 0x20 plus 0xed is
    // 0x10d, which stores 0x0d and carries 1 into the next byte. The sum is at most 255 + 255 + 1,
    // so the carry never exceeds 1.
    carry += unsigned{scalar[i]} + kOrder[i];
    scalar[i] = static_cast<unsigned char>(carry);
    carry >>= 8;
  }
}

// A copy of a text file with line `index` replaced by what edit makes of it.
template <typename Edit>
std::string EditLine(const std::string& from, const TempDir& scratch, const std::string& name, std::size_t index,
                     Edit edit) {
  std::vector<std::string> lines = Lines(ReadWholeFile(from));
  // Index counts from 0. In a signature file 1 is the signature, 2 the trusted comment and 3 the
  // signature over that comment; in a key file 1 is the key. An index past the end leaves the copy
  // unchanged, so a case that expects a refusal would then fail.
  if (index < lines.size()) lines[index] = edit(lines[index]);
  return scratch.Write(name, Join(lines));
}

// Without a signature path the check looks for the firmware's own path plus ".minisig", which the
// test also expects back as signaturePath.
struct Inputs {
  std::string firmware, key;
  std::optional<std::string> signature;
  std::vector<std::string> mentions;  // what the message must name
};

// Prepare is a plain function pointer, so the lambdas in the table can't capture anything and take
// all they need from their two parameters. trustedComment is read only where None is expected and
// is null in the other rows.
struct Case {
  const char* name;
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

const Case kCases[] = {
    {"prehashed_accepted",
     [](const Made& m, const TempDir&) {
       return Inputs{m.firmware, m.keyA, std::nullopt, {}};
     },
     SignatureError::None, kPrehashedComment},
    {"legacy_accepted",
     [](const Made& m, const TempDir&) {
       return Inputs{m.firmware, m.keyA, m.legacySignature, {}};
     },
     SignatureError::None, kLegacyComment},
    {"crlf_line_ends_accepted",
     [](const Made& m, const TempDir& s) {
       // Only the line ends differ from the fixtures. The comment expected below has no carriage
       // return, so the check has to strip it before it reports the comment.
       const std::string key = s.Write("a.pub", Join(Lines(ReadWholeFile(m.keyA)), "\r\n"));
       const std::string sig = s.Write("fw.minisig", Join(Lines(ReadWholeFile(PrehashedSignature(m))), "\r\n"));
       return Inputs{m.firmware, key, sig, {}};
     },
     SignatureError::None, kPrehashedComment},

    // The file, or what the signature says about it, changed.
    {"last_byte_changed",
     [](const Made& m, const TempDir& s) {
       std::string bytes = ReadWholeFile(m.firmware);
       bytes.back() ^= 0x01;
       const std::string firmware = s.Write("fw.hex", bytes);
       // The signature goes beside the changed copy because this case passes no signature path, so
       // the default lookup is exercised as well.
       s.Write("fw.hex.minisig", ReadWholeFile(PrehashedSignature(m)));
       return Inputs{firmware, m.keyA, std::nullopt, {firmware, firmware + ".minisig", m.idA}};
     },
     SignatureError::BadSignature, nullptr},
    {"first_byte_changed_legacy",
     [](const Made& m, const TempDir& s) {
       std::string bytes = ReadWholeFile(m.firmware);
       bytes.front() = ';';
       return Inputs{s.Write("fw.hex", bytes), m.keyA, m.legacySignature, {m.legacySignature}};
     },
     SignatureError::BadSignature, nullptr},
    {"signature_over_other_file",
     [](const Made& m, const TempDir&) {
       // The other file was signed with key A too, so the key ids match and only the signature
       // itself can give the file away.
       return Inputs{m.firmware, m.keyA, m.other + ".minisig", {m.firmware}};
     },
     SignatureError::BadSignature, nullptr},
    {"prehashed_relabelled_legacy",
     [](const Made& m, const TempDir& s) {
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 1, [](const std::string& line) {
         // In minisign's format "ED" marks a signature over the file's BLAKE2b hash and "Ed" one
         // over the file itself. Relabelled, a sound signature is checked against the wrong
         // message and must fail.
         return EditBase64(line, [](std::vector<unsigned char>& b) { b[1] = 'd'; });
       });
       return Inputs{m.firmware, m.keyA, sig, {}};
     },
     SignatureError::BadSignature, nullptr},
    {"trusted_comment_altered",
     [](const Made& m, const TempDir& s) {
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 2,
                                        [](const std::string&) { return std::string("trusted comment: release 9.9"); });
       return Inputs{m.firmware, m.keyA, sig, {sig, "trusted comment"}};
     },
     SignatureError::BadTrustedComment, nullptr},
    // Signatures that a lax Ed25519 check would take.
    {"scalar_not_reduced",
     [](const Made& m, const TempDir& s) {
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 1, [](const std::string& line) {
         // The offset skips 2 bytes of algorithm, 8 of key id and the 32 of R to reach S. Adding
         // the group order leaves [S]B the same, so the equation still holds and only a check that
         // S is below the order refuses it.
         return EditBase64(line, [](std::vector<unsigned char>& b) { AddGroupOrder(b.data() + 2 + 8 + 32); });
       });
       return Inputs{m.firmware, m.keyA, sig, {}};
     },
     SignatureError::BadSignature, nullptr},
    {"forged_with_the_neutral_point",
     [](const Made& m, const TempDir& s) {
       // Key and R the neutral point, S zero: [S]B = R + [h]A for every file.
       std::vector<unsigned char> key = FromBase64(Lines(ReadWholeFile(m.keyA))[1]);
       // The first 10 bytes, algorithm and key id, stay in both key and signature, so the forgery
       // gets past those comparisons and reaches the Ed25519 check.
       std::fill(key.begin() + 10, key.end(), 0);
       key[10] = 1;
       std::vector<unsigned char> signature = FromBase64(Lines(ReadWholeFile(PrehashedSignature(m)))[1]);
       std::fill(signature.begin() + 10, signature.end(), 0);
       signature[10] = 1;
       // The same 64 bytes serve as the comment's signature, since under this key they satisfy the
       // equation for any message. A lax check would therefore accept the whole file, comment
       // included.
       const std::vector<unsigned char> global(signature.begin() + 10, signature.end());
       const std::string forgedKey = s.Write("forged.pub", "untrusted comment: forged\n" + ToBase64(key) + "\n");
       const std::string forged = s.Write("fw.minisig", Join({"untrusted comment: forged", ToBase64(signature),
                                                              "trusted comment: release 9.9", ToBase64(global)}));
       return Inputs{m.firmware, forgedKey, forged, {}};
     },
     SignatureError::BadSignature, nullptr},
    {"other_keys_signature",
     [](const Made& m, const TempDir&) {
       return Inputs{m.firmware, m.keyA, m.signatureByB, {m.idA, m.idB}};
     },
     SignatureError::KeyIdMismatch, nullptr},

    // Signature files that are missing or not whole.
    {"no_signature_file",
     [](const Made& m, const TempDir& s) {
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
       lines.pop_back();
       return Inputs{m.firmware, m.keyA, s.Write("fw.minisig", Join(lines)), {}};
     },
     SignatureError::MalformedSignature, nullptr},
    {"signature_line_with_more_after_its_padding",
     [](const Made& m, const TempDir& s) {
       // The decoder in this test would stop at the '=' and see nothing wrong, so the case depends
       // on the check being stricter than FromBase64.
       const std::string sig =
           EditLine(PrehashedSignature(m), s, "fw.minisig", 1, [](const std::string& line) { return line + "AAAA"; });
       return Inputs{m.firmware, m.keyA, sig, {}};
     },
     SignatureError::MalformedSignature, nullptr},
    {"signature_line_without_its_padding",
     [](const Made& m, const TempDir& s) {
       // The line holds 74 bytes, which take 99 digits and one '='; cutting at the '=' loses no
       // data, only the padding.
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 1,
                                        [](const std::string& line) { return line.substr(0, line.find('=')); });
       return Inputs{m.firmware, m.keyA, sig, {}};
     },
     SignatureError::MalformedSignature, nullptr},
    {"unused_bits_set_in_the_comment_signature",  // the same bytes, a digit that is not minisign's
     [](const Made& m, const TempDir& s) {
       // The 64 bytes end in a group of one byte, whose second digit has 4 unused bits, zero as
       // minisign writes them. Flipping the lowest turns a 'Q' (16) into an 'R' (17), which
       // decodes to the same byte.
       const std::string sig = EditLine(PrehashedSignature(m), s, "fw.minisig", 3, [](std::string line) {
         char& last = line[line.find('=') - 1];
         last = kBase64Digits[kBase64Digits.find(last) ^ 1];
         return line;
       });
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
       return Inputs{m.firmware, s.Write("a.pub", Lines(ReadWholeFile(m.keyA))[1] + "\n"), std::nullopt, {}};
     },
     SignatureError::MalformedKey, nullptr},
    {"key_one_byte_short",
     [](const Made& m, const TempDir& s) {
       // Encoded again from 41 bytes instead of 42, the line is still valid Base64 with proper
       // padding, so only its length is wrong.
       const std::string key = EditLine(m.keyA, s, "a.pub", 1, [](const std::string& line) {
         return EditBase64(line, [](std::vector<unsigned char>& b) { b.pop_back(); });
       });
       return Inputs{m.firmware, key, std::nullopt, {}};
     },
     SignatureError::MalformedKey, nullptr},
    {"key_unknown_algorithm",
     [](const Made& m, const TempDir& s) {
       // "ED" is a label for signatures; a minisign public key carries "Ed", so this one has to be
       // refused though its other bytes are intact.
       const std::string key = EditLine(m.keyA, s, "a.pub", 1, [](const std::string& line) {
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
       // The signature is named outright because the default would be none.hex.minisig, which
       // doesn't exist either; this way the firmware is the only file missing.
       return Inputs{s.File("none.hex"), m.keyA, PrehashedSignature(m), {s.File("none.hex")}};
     },
     SignatureError::UnreadableFirmware, nullptr},
};

class SignatureCheckTest : public testing::TestWithParam<Case> {};

TEST_P(SignatureCheckTest, Verifies) {
  const Case& c = GetParam();
  // Inputs holds only paths, many of them into scratch, so scratch has to outlive the call to the
  // check.
  const TempDir scratch;
  const Inputs in = c.prepare(Fixtures(), scratch);

  const mardiko::SignatureCheck check = mardiko::VerifyFirmwareSignature(in.firmware, in.key, in.signature);

  EXPECT_EQ(check.error, c.expected) << check.message;
  // Holds for refusals too, even where no file exists at that path.
  EXPECT_EQ(check.signaturePath, in.signature.value_or(in.firmware + ".minisig"));
  if (c.expected == SignatureError::None) {
    EXPECT_TRUE(check.Passed());
    EXPECT_EQ(check.message, "");
    EXPECT_EQ(check.keyId, Fixtures().idA);
    EXPECT_EQ(check.trustedComment, c.trustedComment);
    // The expectations below are for refusals only.
    return;
  }
  EXPECT_FALSE(check.Passed());
  EXPECT_EQ(check.trustedComment, "") << "a comment whose signature was not checked is not trusted";
  EXPECT_TRUE(check.message.starts_with("signature check failed: ")) << check.message;
  for (const std::string& mention : in.mentions) {
    EXPECT_NE(check.message.find(mention), std::string::npos) << check.message << "\nshould name " << mention;
  }
}

// GoogleTest builds the test's name from this, so each row's name must be unique and made of
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}
INSTANTIATE_TEST_SUITE_P(Signature, SignatureCheckTest, testing::ValuesIn(kCases), CaseName);

// Each check has a message of its own, and every field it names is filled in.
TEST(SignatureMessages, OnePerCheckWithEveryFieldFilled) {
  // None of these values contains a '{', so one found in a message below can only come from the
  // message's own text, such as a field left unfilled.
  const mardiko::SignatureFiles files{"fw.hex", "key.pub", "fw.hex.minisig", "0123456789ABCDEF", "FEDCBA9876543210"};
  EXPECT_EQ(mardiko::SignatureErrorMessage(SignatureError::None, files), "");
  std::set<std::string> seen;
  // Walks the enum by number, so the errors must be consecutive and lie between these two; one
  // added outside them would go untested. The range includes CryptoUnavailable, which no row of
  // kCases expects.
  for (int e = static_cast<int>(SignatureError::CryptoUnavailable);
       e <= static_cast<int>(SignatureError::BadTrustedComment); ++e) {
    const std::string message = mardiko::SignatureErrorMessage(static_cast<SignatureError>(e), files);
    EXPECT_TRUE(message.starts_with("signature check failed: ")) << message;
    EXPECT_EQ(message.find('{'), std::string::npos) << message;
    EXPECT_TRUE(seen.insert(message).second) << "twice: " << message;
  }
}

}  // namespace
