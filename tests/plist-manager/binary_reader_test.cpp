#include "plist-manager/binary_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plist-manager/settings_decoding.hpp"

namespace kelvarin {
namespace {

using testing::Decoded;
using testing::decodeSettings;
using testing::failed;
using testing::fromHex;

constexpr char kMismatch[] = "plist: type mismatch: tried to decode plist type ";

// Binary fixtures from Python's plistlib (FMT_BINARY); M stands for "MAX_NUMBER_OF_REPORTS" and
// A for "ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION".
TEST(BinaryPlist, ValuesKeepTheirOwnTypes) {
  struct Case {
    const char* what;
    std::string content;
    Decoded want;
  } cases[] = {
      {"{A: 'true'}",
       fromHex("62706c6973743030d101025f1029414c4c4f575f4155544f4d415449435f53595354454d5f444941"
               "474e4f5349535f4352454154494f4e5474727565080b370000000000000101000000000000000300"
               "00000000000000000000000000003c"),
       failed(std::string(kMismatch) + "`string' into value of type `bool'")},
      {"{M: 2.5}",
       fromHex("62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f52545323400400"
               "0000000000080b2300000000000001010000000000000003000000000000000000000000000000"
               "2c"),
       failed(std::string(kMismatch) + "`real' into value of type `int'")},
      {"[1]",
       fromHex("62706c6973743030a1011001080a00000000000001010000000000000002000000000000000000"
               "0000000000000c"),
       failed(std::string(kMismatch) + "`array' into value of type `KelvarinConfiguration'")},
      {"{M: UID(12)}: a UID counts as an integer",
       fromHex("62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f525453800c080b23"
               "0000000000000101000000000000000300000000000000000000000000000025"),
       {false, 12, ""}},
      {"{M: 4} with the key written in UTF-16",
       fromHex("62706c6973743030d101026f1015004d00410058005f004e0055004d004200450052005f004f0046"
               "005f005200450050004f0052005400531004080b3800000000000001010000000000000003000000"
               "0000000000000000000000003a"),
       {false, 4, ""}},
      // Written by plistlib with one more unit, U+00E9, then made the first half of a pair.
      {"{M + U+D800: 4}: half a surrogate pair at the end of a key is no character, and not M",
       fromHex("62706c6973743030d101026f1016004d00410058005f004e0055004d004200450052005f004f0046"
               "005f005200450050004f005200540053d8001004080b3a0000000000000101000000000000000300"
               "00000000000000000000000000003c"),
       {false, 0, ""}},
      {"{M: 2**64 - 1}, a 16-byte integer beyond 64 bits",
       fromHex("62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f52545314000000"
               "0000000000ffffffffffffffff080b2300000000000001010000000000000003000000000000000000"
               "00000000000034"),
       failed("plist: error parsing binary property list: object 2: integer out of range")},
      {"{M: -1} as a 16-byte integer",
       fromHex("62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f52545314ffffff"
               "ffffffffffffffffffffffffff080b2300000000000001010000000000000003000000000000000000"
               "00000000000034"),
       {false, -1, ""}},
      {"{M: 5} as a 16-byte integer",
       fromHex("62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f52545314000000"
               "00000000000000000000000005080b2300000000000001010000000000000003000000000000000000"
               "00000000000034"),
       {false, 5, ""}},
      {"{M: UID(2**63 - 1)}, the largest UID, in 8 bytes",
       fromHex("62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f525453877fffff"
               "ffffffffff080b2300000000000001010000000000000003000000000000000000000000000000"
               "2c"),
       {false, INT64_MAX, ""}},
      {"{M: UID(2**63)}",
       fromHex("62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f52545387800000"
               "0000000000080b2300000000000001010000000000000003000000000000000000000000000000"
               "2c"),
       failed("plist: error parsing binary property list: object 2: UID out of range")},
      {"{M: 7} with offsets and references of 8 bytes (written by hand)",
       fromHex("62706c6973743030d1000000000000000100000000000000025f10154d41585f4e554d4245525f"
               "4f465f5245504f52545310070000000000000008000000000000001900000000000000310000000000"
               "000808000000000000000300000000000000000000000000000033"),
       {false, 7, ""}},
      {"{A: True, M: 7} with the header bplist01",
       fromHex("62706c6973743031d2010203045f1029414c4c4f575f4155544f4d415449435f53595354454d5f"
               "444941474e4f5349535f4352454154494f4e5f10154d41585f4e554d4245525f4f465f5245504f"
               "525453091007080d3951520000000000000101000000000000000500000000000000000000000000"
               "000054"),
       {true, 7, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSettings(c.content), c.want) << c.what;
}

// A record's key is matched whole, the empty key too: a key of the file longer than every key
// asked for is none of them.
TEST(BinaryPlist, KeysMatchWhole) {
  // From plistlib: {M: 7}, {"": 5, M: 7} and {"a": 7}.
  const std::string m7 = fromHex(
      "62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f5254531007080b23000000"
      "0000000101000000000000000300000000000000000000000000000025");
  const std::string empty5m7 = fromHex(
      "62706c6973743030d201020304505f10154d41585f4e554d4245525f4f465f5245504f5254531005100708"
      "0d0e2628000000000000010100000000000000050000000000000000000000000000002a");
  const std::string a7 = fromHex(
      "62706c6973743030d1010251611007080b0d00000000000001010000000000000003000000000000000000"
      "0000000000000f");
  struct Case {
    const char* what;
    std::string content;
    std::string_view key;
    std::optional<std::int64_t> want;  // the integer found under the key
  } cases[] = {
      {"{M: 7} asked for M", m7, "MAX_NUMBER_OF_REPORTS", 7},
      {"{M: 7} asked for the start of M", m7, "MAX_NUMBER", std::nullopt},
      {"{M: 7} asked for the empty key", m7, "", std::nullopt},
      {"{a: 7} asked for the empty key", a7, "", std::nullopt},
      {"{'': 5, M: 7} asked for the empty key", empty5m7, "", 5},
  };
  for (const auto& c : cases) {
    std::int64_t field = 0;
    const std::vector<PlistBinding> bindings = {{c.key, &field}};
    auto [read, err] = plist::readBinaryPlist(c.content, plist::Keys(bindings));
    ASSERT_FALSE(err) << c.what << ": " << err.Message();
    ASSERT_EQ(read.found.size(), 1u);
    const std::optional<plist::Value>& found = read.found[0];
    EXPECT_EQ(found ? std::optional(found->integer) : std::nullopt, c.want) << c.what;
  }
}

std::string patched(std::string bytes, std::size_t at, std::string_view with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

// A 64-bit trailer field (8 = object count, 16 = top object, 24 = offset table) of bytes.
std::string withTrailerField(std::string bytes, std::size_t field, std::uint64_t value) {
  std::string be;
  for (int shift = 56; shift >= 0; shift -= 8) be.push_back(static_cast<char>(value >> shift));
  const std::size_t at = bytes.size() - 32 + field;
  return patched(std::move(bytes), at, be);
}

// A file of arrays: object i holds the references arrays[i], and the last object, after them, is
// the integer 1.
std::string arraysFile(const std::vector<std::vector<std::uint8_t>>& arrays) {
  std::string objects;
  std::vector<std::size_t> offsets;
  for (const auto& refs : arrays) {
    offsets.push_back(8 + objects.size());
    objects.push_back(static_cast<char>(0xA0 | refs.size()));
    for (std::uint8_t ref : refs) objects.push_back(static_cast<char>(ref));
  }
  offsets.push_back(8 + objects.size());
  objects.append("\x10\x01");
  std::string file = "bplist00" + objects;
  const std::size_t table = file.size();
  for (std::size_t offset : offsets) {
    file.push_back(static_cast<char>(offset >> 8));
    file.push_back(static_cast<char>(offset));
  }
  file.append(6, '\0');
  file.append("\x02\x01");
  file.append(16 + 8, '\0');
  file = withTrailerField(file, 8, offsets.size());
  return withTrailerField(file, 24, table);
}

// A list of `levels` nested arrays, each holding `refs` references to the next, around the
// integer 1: nested `levels` deep, with refs^levels paths from the top.
std::string nestedArrays(int levels, int refs) {
  std::vector<std::vector<std::uint8_t>> arrays;
  for (int i = 0; i < levels; ++i) {
    arrays.emplace_back(static_cast<std::size_t>(refs), static_cast<std::uint8_t>(i + 1));
  }
  return arraysFile(arrays);
}

// The top array (object 0) holds a list of 127 nested arrays (objects 1 to 127, around the
// integer), walked first, then an array (object 128) that holds that list again: 129 deep along
// the second path.
std::string sharedListReachedDeeper() {
  std::vector<std::vector<std::uint8_t>> arrays = {{1, 128}};
  for (std::uint8_t i = 1; i < 127; ++i) arrays.push_back({static_cast<std::uint8_t>(i + 1)});
  arrays.push_back({129});
  arrays.push_back({1});
  return arraysFile(arrays);
}

TEST(BinaryPlist, RefusesHostileFilesByTheCheckTheyTrip) {
  // {M: 7}: dictionary at 0x08 (key reference at 0x09, value reference at 0x0a), key string at
  // 0x0b (length integer at 0x0c), integer at 0x23, offset table at 0x25, trailer at 0x28.
  const std::string small = fromHex(
      "62706c6973743030d101025f10154d41585f4e554d4245525f4f465f5245504f5254531007080b23"
      "0000000000000101000000000000000300000000000000000000000000000025");
  // [[1]]: outer array at 0x08 (reference at 0x09), inner array at 0x0a (reference at 0x0b).
  const std::string nested = fromHex(
      "62706c6973743030a101a1021001080a0c0000000000000101000000000000000300000000000000"
      "00000000000000000e");
  // {"a": 1}: dictionary at 0x08 with its key reference at 0x09.
  const std::string keyed = fromHex(
      "62706c6973743030d1010251611001080b0d000000000000010100000000000000030000000000000"
      "000000000000000000f");
  const std::size_t trailer = small.size() - 32;

  struct Case {
    const char* what;
    std::string content;
    std::string reason;
  } cases[] = {
      {"unknown version", patched(small, 6, "02"), "unsupported format version \"02\""},
      {"no version", "bplist", "unsupported format version \"\""},
      {"too short for a trailer", small.substr(0, 39), "file of 39 bytes is too short"},
      {"a header and a trailer only", small.substr(0, 8) + small.substr(trailer),
       "trailer: offset table of 3 entries at 37 out of range"},
      {"offset size 0", patched(small, trailer + 6, std::string(1, '\0')),
       "trailer: offset size 0 not in 1..8"},
      {"reference size 9", patched(small, trailer + 7, "\x09"),
       "trailer: reference size 9 not in 1..8"},
      {"no objects", withTrailerField(small, 8, 0), "trailer: no objects"},
      {"top object out of range", withTrailerField(small, 16, 3),
       "trailer: top object 3 out of range (3 objects)"},
      {"offset table inside the header", withTrailerField(small, 24, 4),
       "trailer: offset table of 3 entries at 4 out of range"},
      {"offset table right after the header", withTrailerField(small, 24, 8),
       "trailer: offset table of 3 entries at 8 out of range"},
      {"offset table beyond the file", withTrailerField(small, 24, ~std::uint64_t{0}),
       "trailer: offset table of 3 entries at 18446744073709551615 out of range"},
      {"object count whose table size overflows to 0",
       withTrailerField(patched(small, trailer + 6, "\x08"), 8, std::uint64_t{1} << 61),
       "trailer: offset table of 2305843009213693952 entries at 37 out of range"},
      {"object offset inside the header", patched(small, 0x25, "\x02"),
       "object 0: offset 2 out of range"},
      {"object offset in the offset table", patched(small, 0x27, "\x25"),
       "object 2: offset 37 out of range"},
      {"reference out of range", patched(small, 0x0a, "\x03"),
       "object 0: reference 3 out of range"},
      {"string longer than the bytes left", patched(small, 0x0d, "\x18"),
       "object 1: length 24 runs past the objects"},
      {"UTF-16 string longer than the bytes left", patched(small, 0x0b, "\x6f"),
       "object 1: length 21 runs past the objects"},
      {"dictionary of more entries than the bytes left", patched(small, 0x08, "\xdf\x10\x0f"),
       "object 0: length 15 runs past the objects"},
      {"length that is no integer", patched(small, 0x0c, "\x50"),
       "object 1: length is not an integer"},
      {"negative length", patched(small, 0x0c, "\x13\xff\xff\xff\xff\xff\xff\xff\xff"),
       "object 1: negative length"},
      {"integer of 32 bytes", patched(small, 0x23, "\x15"),
       "object 2: integer width 32 not supported"},
      {"integer past the objects", patched(small, 0x23, "\x13"),
       "object 2: integer runs past the objects"},
      {"unknown marker", patched(small, 0x23, "\x70"), "object 2: unsupported marker 0x70"},
      {"null, of the booleans' kind but none", patched(small, 0x23, std::string(1, '\0')),
       "object 2: unsupported marker 0x00"},
      {"dictionary key that is no string", patched(keyed, 0x09, "\x02"),
       "object 0: dictionary key is not a string"},
      {"array holding itself", patched(nested, 0x09, std::string(1, '\0')),
       "object 0: reference cycle"},
      {"cycle through two arrays", patched(nested, 0x0b, std::string(1, '\0')),
       "object 0: reference cycle"},
      {"containers nested too deep: the walk stops at the first one too deep", nestedArrays(200, 1),
       "object 128: containers nested deeper than 128"},
      {"containers nested too deep through an object walked before", sharedListReachedDeeper(),
       "object 128: containers nested deeper than 128"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeSettings(c.content),
              failed("plist: error parsing binary property list: " + c.reason))
        << c.what;
  }
}

TEST(BinaryPlist, WalksSharedObjectsOnce) {
  const Decoded array =
      failed(std::string(kMismatch) + "`array' into value of type `" + "KelvarinConfiguration'");
  EXPECT_EQ(decodeSettings(nestedArrays(128, 1)), array) << "the deepest nesting allowed";
  // 2^100 paths lead to the innermost integer; each object is still walked only once.
  EXPECT_EQ(decodeSettings(nestedArrays(100, 2)), array);
}

}  // namespace
}  // namespace kelvarin
