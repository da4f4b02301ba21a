// The bytes of the generated blob, called in-process.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "blob_util.h"
#include "descriptors.h"

namespace {

using edid_test::Blob;
using edid_test::generate;
using edid_test::hex_at;
using edid_test::hex_len;
using edid_test::repeat;

// Every byte of the blob for an empty record, except the two checksums.
const std::string default_block0 =
    "00 FF FF FF FF FF FF 00 2E F8 34 12 00 00 00 00 "
    "2A 18 01 04 A5 1A 13 78 06 EE 91 A3 54 4C 99 26 "
    "0F 50 54 21 08 00 E1 C0 D1 C0 01 01 01 01 01 01 "
    "01 01 01 01 01 01 25 20 00 66 41 00 1A 30 00 1E "
    "33 40 04 C3 10 00 00 18 00 00 00 FD 00 32 7D 1E "
    "A0 78 01 0A 20 20 20 20 20 20 00 00 00 FC 00 4F "
    "52 56 41 20 4D 6F 6E 69 74 6F 72 0A 00 00 00 F7 "
    "00 0A 00 4A A2 24 29 20 00 00 00 00 00 00 01";
// Ten given bytes and 117 zero bytes make 127, which is block 1 without its last byte.
const std::string default_block1 = "02 03 0A 00 45 7D 65 60 59 1F " + repeat("00", 117);

TEST(EdidBlob, DefaultsByteForByte) {
  const Blob blob = generate({});
  // A length of 127 stops before each block's last byte, the checksum, which block_sum covers
  // instead.
  EXPECT_EQ(hex_at(blob, 0, 127), default_block0);
  EXPECT_EQ(hex_at(blob, 128, 127), default_block1);
  EXPECT_EQ(edid_test::block_sum(blob, 0), 0u);
  EXPECT_EQ(edid_test::block_sum(blob, 1), 0u);
}

// generate_edid writes defaults into the record it is given: unset fields get default values,
// while the set maxx and the zero maxy stay as they are, and serial stays null.
TEST(EdidBlob, DefaultsAreWrittenBackIntoTheRecord) {
  EdidInfo info = {};
  info.maxx = 1600;
  Blob blob;
  generate_edid(info, blob);
  EXPECT_STREQ(info.vendor, "KWX");
  EXPECT_STREQ(info.name, "ORVA Monitor");
  EXPECT_EQ(info.serial, nullptr);
  EXPECT_EQ(info.dpi, 100u);
  EXPECT_EQ(info.prefx, 1024u);
  EXPECT_EQ(info.prefy, 768u);
  EXPECT_EQ(info.maxx, 1600u);
  EXPECT_EQ(info.maxy, 0u);

  // Given values stay as they are.
  static const char vendor[] = "ABC", name[] = "N", serial[] = "7";
  // The positional order is vendor, name, serial, dpi, prefx, prefy, maxx, maxy, the same order
  // used in the checksum sweep below.
  EdidInfo given = {vendor, name, serial, 96, 1920, 1080, 0, 0};
  generate_edid(given, blob);
  // These compare pointers, so the record must keep the very arrays that were given, not copies
  // with equal text.
  EXPECT_EQ(given.vendor, vendor);
  EXPECT_EQ(given.name, name);
  EXPECT_EQ(given.serial, serial);
  EXPECT_EQ(given.dpi, 96u);
  EXPECT_EQ(given.prefx, 1920u);
  EXPECT_EQ(given.prefy, 1080u);
}

// dpi 0 must yield exactly the bytes of an explicit 100, and so the default block.
TEST(EdidBlob, ZeroDpiIsTheDefault) {
  EdidInfo zero = {};
  zero.dpi = 0;
  EdidInfo hundred = {};
  hundred.dpi = 100;
  EXPECT_EQ(generate(zero), generate(hundred));
  EXPECT_EQ(hex_at(generate(zero), 0, 127), default_block0);
}

// expect lists the spans to compare, as an offset and hex bytes; bytes outside the spans are not
// checked.
struct BlobCase {
  const char* what;
  EdidInfo info;
  std::vector<std::pair<size_t, std::string>> expect;  // offset, bytes
};

EdidInfo with_serial(const char* serial) {
  EdidInfo i = {};
  i.serial = serial;
  return i;
}

EdidInfo with_name(const char* name) {
  EdidInfo i = {};
  i.name = name;
  return i;
}

EdidInfo with_vendor(const char* vendor) {
  EdidInfo i = {};
  i.vendor = vendor;
  return i;
}

// dpi defaults to 0, which generation treats like 100.
EdidInfo sized(uint32_t prefx, uint32_t prefy, uint32_t dpi = 0) {
  EdidInfo i = {};
  i.prefx = prefx;
  i.prefy = prefy;
  i.dpi = dpi;
  return i;
}

EdidInfo limited(uint32_t maxx, uint32_t maxy, const char* serial = nullptr) {
  EdidInfo i = {};
  i.maxx = maxx;
  i.maxy = maxy;
  i.serial = serial;
  return i;
}

// Shared expected spans: no_slots is the 16 bytes at offset 38 when no slot is filled.
const std::string no_slots = repeat("01", 16);
const std::string et3_header = "00 00 00 F7 00 0A";
const std::string empty_vdb = "02 03 05 00 40 00";
const std::string full_vdb = "02 03 0A 00 45 7D 65 60 59 1F 00";
const std::string slots_with_serial = "E1 C0 D1 C0 D1 40 D1 00 C9 40 C1 40 A9 40 B3 00";

// The 18 bytes at offset 108 hold a 5-byte header, up to 12 serial bytes, 0A, and 20 padding.
// "12345" gives 5 + 5 + 1 + 7 = 18. "SERIAL-NUMBER-X" keeps "SERIAL-NUMBE". The four bytes at 12
// take the leading number, so "12abc" stores 0C and "abc" stores 0, and values out of range become
// FF FF FF FF or 00 00 00 00.
std::vector<BlobCase> serial_cases() {
  return {
      {"serial 12345",
       with_serial("12345"),
       {{12, "39 30 00 00"},
        {108, "00 00 00 FF 00 31 32 33 34 35 0A " + repeat("20", 7)},
        {35, "21 08 00"},
        {38, slots_with_serial},
        {128, full_vdb}}},
      {"serial -1",
       with_serial("-1"),
       {{12, "FF FF FF FF"}, {108, "00 00 00 FF 00 2D 31 0A " + repeat("20", 10)}}},
      {"serial abc",
       with_serial("abc"),
       {{12, "00 00 00 00"}, {108, "00 00 00 FF 00 61 62 63 0A " + repeat("20", 9)}}},
      {"serial 12abc",
       with_serial("12abc"),
       {{12, "0C 00 00 00"}, {108, "00 00 00 FF 00 31 32 61 62 63 0A " + repeat("20", 7)}}},
      {"serial 4294967296",
       with_serial("4294967296"),
       {{12, "00 00 00 00"}, {108, "00 00 00 FF 00 34 32 39 34 39 36 37 32 39 36 0A 20 20"}}},
      {"serial 305419896 is little-endian", with_serial("305419896"), {{12, "78 56 34 12"}}},
      {"serial with blanks and sign", with_serial(" +7"), {{12, "07 00 00 00"}}},
      {"serial above the 64-bit range", with_serial("99999999999999999999"), {{12, "FF FF FF FF"}}},
      {"serial below the 64-bit range",
       with_serial("-99999999999999999999"),
       {{12, "00 00 00 00"}}},
      {"serial 13+ bytes is cut after 12",
       with_serial("SERIAL-NUMBER-X"),
       {{12, "00 00 00 00"}, {108, "00 00 00 FF 00 53 45 52 49 41 4C 2D 4E 55 4D 42 45 0A"}}},
      {"empty serial still replaces Established Timings III",
       with_serial(""),
       {{12, "00 00 00 00"},
        {108, "00 00 00 FF 00 0A " + repeat("20", 12)},
        {38, slots_with_serial}}},
  };
}

// Names use the same 18-byte layout at offset 90, so 13 or more bytes are cut to 12. Vendor case
// does not matter ("abc" equals "ABC"), and any length other than 3 leaves the default 2E F8 at
// offset 8.
std::vector<BlobCase> name_and_vendor_cases() {
  return {
      {"empty name", with_name(""), {{90, "00 00 00 FC 00 0A " + repeat("20", 12)}}},
      {"short name", with_name("Abc"), {{90, "00 00 00 FC 00 41 62 63 0A " + repeat("20", 9)}}},
      {"12-byte name",
       with_name("ABCDEFGHIJKL"),
       {{90, "00 00 00 FC 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 0A"}}},
      {"13-byte name",
       with_name("ABCDEFGHIJKLM"),
       {{90, "00 00 00 FC 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 0A"}}},
      {"long name",
       with_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
       {{90, "00 00 00 FC 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 0A"}}},
      {"vendor ABC", with_vendor("ABC"), {{8, "04 43"}}},
      {"vendor abc", with_vendor("abc"), {{8, "04 43"}}},
      {"vendor ZZZ", with_vendor("ZZZ"), {{8, "6B 5A"}}},
      {"vendor ??? keeps bit 15 clear", with_vendor("???"), {{8, "7F FF"}}},
      {"vendor @@@", with_vendor("@@@"), {{8, "00 00"}}},
      {"vendor abcd", with_vendor("abcd"), {{8, "2E F8"}}},
      {"vendor ab", with_vendor("ab"), {{8, "2E F8"}}},
      {"vendor empty", with_vendor(""), {{8, "2E F8"}}},
  };
}

// Neighbouring inputs such as 16909320 and 16909321 fix the exact point where the size arithmetic
// wraps and changes offset 21.
std::vector<BlobCase> size_cases() {
  return {
      {"1920x1080 at 96 dpi",
       sized(1920, 1080, 96),
       {{21, "32 1C"}, {54, "D2 54 80 A0 72 38 25 40 E0 39 55 40 FC 1D 11 00 00 18"}}},
      {"3840x2160 clock keeps its low 16 bits",
       sized(3840, 2160),
       {{21, "61 36"}, {54, "70 53 00 40 F5 70 4B 80 C0 73 AA C0 CF 24 32 00 00 18"}}},
      {"4096 wide stores active 0 in 12 bits", sized(4096, 0), {{56, "00 99 05"}}},
      {"prefx 16909320 does not wrap yet", sized(16909320, 0), {{21, "B8"}}},
      {"prefx 16909321 wraps before the division", sized(16909321, 0), {{21, "00"}}},
      {"prefx 20000000 keeps low bits of the wrapped size",
       sized(20000000, 0),
       {{21, "A7"}, {66, "88"}}},
      {"dpi 1 keeps low bits", sized(0, 0, 1), {{21, "28 9E"}, {66, "99 33 5C"}}},
      {"dpi 4294967295 gives sizes of 0",
       sized(0, 0, 4294967295u),
       {{21, "00 00"}, {66, "00 00 00"}}},
  };
}

// Limits of 0 mean no limit. One pixel under 640 or under 480 empties the list, and 1400 against
// 1399 decides whether offset 116 reads 82 or 80.
std::vector<BlobCase> mode_cases() {
  return {
      {"no limits, no serial",
       limited(0, 0),
       {{35, "21 08 00"},
        {38, "E1 C0 D1 C0 " + repeat("01", 12)},
        {108, et3_header + " 00 4A A2 24 29 20 00 00 00 00 00 00"},
        {128, full_vdb}}},
      {"no limits, serial: rows 13-18 find no slot",
       limited(0, 0, "1"),
       {{35, "21 08 00"}, {38, slots_with_serial}, {128, full_vdb}}},
      {"maxx 1600 with serial",
       limited(1600, 0, "1"),
       {{35, "21 08 00"},
        {38, "A9 40 90 40 95 00 81 80 81 40 01 01 01 01 01 01"},
        {128, empty_vdb}}},
      {"maxx 640 maxy 480",
       limited(640, 480),
       {{35, "20 00 00"},
        {38, no_slots},
        {108, et3_header + " " + repeat("00", 12)},
        {128, empty_vdb}}},
      {"maxx 640 maxy 480 with serial",
       limited(640, 480, "1"),
       {{35, "20 00 00"}, {38, no_slots}, {128, empty_vdb}}},
      {"maxx 639 lists nothing",
       limited(639, 0),
       {{35, "00 00 00"},
        {38, no_slots},
        {108, et3_header + " " + repeat("00", 12)},
        {128, empty_vdb}}},
      {"maxy 479 lists nothing",
       limited(0, 479),
       {{35, "00 00 00"},
        {38, no_slots},
        {108, et3_header + " " + repeat("00", 12)},
        {128, empty_vdb}}},
      {"maxx 639 with serial lists nothing",
       limited(639, 0, "1"),
       {{35, "00 00 00"}, {38, no_slots}, {128, empty_vdb}}},
      {"maxx 1400 keeps 1400x1050", limited(1400, 0), {{114, "00 4A 82 00 00 00"}}},
      {"maxx 1399 drops 1400x1050", limited(1399, 0), {{114, "00 4A 80 00 00 00"}}},
      {"limits equal to 1920x1080 keep it",
       limited(1920, 1080),
       {{38, "D1 C0 " + repeat("01", 14)},
        {114, "00 4A A2 20 00 00"},
        {128, "02 03 06 00 41 1F 00"}}},
      {"maxy 1200 alone",
       limited(0, 1200),
       {{38, "E1 C0 D1 C0 " + repeat("01", 12)},
        {114, "00 4A A2 24 01 00"},
        {128, "02 03 07 00 42 59 1F 00"}}},
  };
}

// Every case also checks both checksums, since any changed byte must be balanced in its block's
// checksum.
void check_cases(const std::vector<BlobCase>& cases) {
  for (const BlobCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Blob blob = generate(c.info);
    for (const auto& [offset, bytes] : c.expect)
      EXPECT_EQ(hex_at(blob, offset, hex_len(bytes)), bytes) << "at offset " << offset;
    EXPECT_EQ(edid_test::block_sum(blob, 0), 0u);
    EXPECT_EQ(edid_test::block_sum(blob, 1), 0u);
  }
}

TEST(EdidBlob, SerialNumberAndSerialText) {
  check_cases(serial_cases());
}
TEST(EdidBlob, NameAndVendor) {
  check_cases(name_and_vendor_cases());
}
TEST(EdidBlob, TimingAndScreenSize) {
  check_cases(size_cases());
}
TEST(EdidBlob, ModeListUnderLimits) {
  check_cases(mode_cases());
}

// Sweeps the full cross product, including extreme values such as 4294967295, and requires both
// checksums to hold for each input.
TEST(EdidBlob, BothChecksumsHoldAcrossInputs) {
  const char* vendors[] = {nullptr, "ABC", "~~~"};
  const char* names[] = {nullptr, "", "A very long monitor name"};
  const char* serials[] = {nullptr, "0", "-1", "abc", "99999999999999999999"};
  const uint32_t dpis[] = {0, 1, 96, 200, 4294967295u};
  const std::pair<uint32_t, uint32_t> prefs[] = {
      {0, 0}, {640, 480}, {1920, 1080}, {3840, 2160}, {4294967295u, 4294967295u}, {16909321, 1}};
  const std::pair<uint32_t, uint32_t> limits[] = {{0, 0},    {640, 480}, {1600, 0},
                                                  {0, 1080}, {639, 0},   {4294967295u, 1}};

  int checked = 0;
  for (const char* v : vendors)
    for (const char* n : names)
      for (const char* s : serials)
        for (uint32_t d : dpis)
          for (auto [px, py] : prefs)
            for (auto [mx, my] : limits) {
              // The aggregate order is vendor, name, serial, dpi, prefx, prefy, maxx, maxy.
              const Blob blob = generate({v, n, s, d, px, py, mx, my});
              const unsigned s0 = edid_test::block_sum(blob, 0);
              const unsigned s1 = edid_test::block_sum(blob, 1);
              if (s0 != 0 || s1 != 0) {
                ADD_FAILURE() << "sums " << s0 << "/" << s1 << " for vendor " << (v ? v : "null")
                              << " name " << (n ? n : "null") << " serial " << (s ? s : "null")
                              << " dpi " << d << " pref " << px << "x" << py << " max " << mx << "x"
                              << my;
                // Returns at the first bad input so that only that input is reported; the count
                // check below is then not reached.
                return;
              }
              ++checked;
            }
  // 3 × 3 × 5 × 5 × 6 × 6 = 8100 blobs; reaching this count shows that every loop ran to its end.
  EXPECT_EQ(checked, 3 * 3 * 5 * 5 * 6 * 6);
}

TEST(EdidBlob, TextDescriptorOverwritesAllEighteenBytes) {
  std::array<uint8_t, edid_descriptor_size> desc;
  // Filling with EE first exposes any byte left unwritten. The expected 18 bytes are the 5-byte
  // header with tag FC, "Hi", 0A, and ten 20 bytes: 5 + 2 + 1 + 10 = 18.
  desc.fill(0xEE);
  fill_text_descriptor(desc, 0xFC, "Hi");
  const std::array<uint8_t, edid_descriptor_size> want = {
      0, 0, 0, 0xFC, 0, 'H', 'i', 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  EXPECT_EQ(desc, want);
}

}  // namespace
