#include "generate_edid.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "descriptors.h"
#include "mode_table.h"

namespace {

constexpr const char* default_vendor = "KWX";
constexpr const char* default_name = "ORVA Monitor";
constexpr uint32_t default_dpi = 100;
constexpr uint32_t default_prefx = 1024;
constexpr uint32_t default_prefy = 768;

constexpr std::array<uint8_t, 8> header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Product 0x1234, serial placeholder, week 42 of 2014, EDID 1.4, digital
// 8-bit DisplayPort input; the two screen-size bytes come between these.
constexpr std::array<uint8_t, 10> identity = {0x34, 0x12, 0, 0, 0, 0, 0x2A, 0x18, 0x01, 0x04};
constexpr uint8_t video_input = 0xA5;
constexpr size_t video_input_offset = 20;

// Gamma 2.20; sRGB default, preferred timing native; then the sRGB primaries
// and D65 white point as 10-bit fractions.
constexpr size_t display_offset = 23;
constexpr std::array<uint8_t, 12> display = {
    0x78, 0x06, 0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54,
};

// CTA-861 revision 3, no native DTDs, an empty video data block at byte 4.
constexpr std::array<uint8_t, 5> cta_header = {0x02, 0x03, 0x05, 0x00, cta_vdb_tag};

void apply_defaults(EdidInfo& info) {
  if (info.vendor == nullptr || strnlen(info.vendor, 4) != 3) info.vendor = default_vendor;
  if (info.name == nullptr) info.name = default_name;
  if (info.dpi == 0) info.dpi = default_dpi;
  if (info.prefx == 0) info.prefx = default_prefx;
  if (info.prefy == 0) info.prefy = default_prefy;
}

// Three 5-bit letter codes, big-endian; only the low 5 bits of each byte count.
void put_manufacturer(EdidBlob blob, const char* vendor) {
  const uint32_t id = (static_cast<uint32_t>(vendor[0]) & 0x1F) << 10 |
                      (static_cast<uint32_t>(vendor[1]) & 0x1F) << 5 |
                      (static_cast<uint32_t>(vendor[2]) & 0x1F);
  blob[edid_manufacturer] = (id >> 8) & 0xFF;
  blob[edid_manufacturer + 1] = id & 0xFF;
}

// The serial text read leniently as a number; its low 32 bits, little-endian.
void put_serial_number(EdidBlob blob, const char* serial) {
  const uint32_t number = serial ? static_cast<uint32_t>(strtol(serial, nullptr, 10)) : 0;
  for (size_t i = 0; i < 4; ++i) blob[edid_serial_number + i] = (number >> (8 * i)) & 0xFF;
}

void put_checksum(std::span<uint8_t, edid_block_size> block) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < block.size(); ++i) sum += block[i];
  block[block.size() - 1] = static_cast<uint8_t>((256 - sum % 256) % 256);
}

}  // namespace

void generate_edid(EdidInfo& info, EdidBlob blob) {
  std::fill(blob.begin(), blob.end(), 0);
  apply_defaults(info);

  blob[edid_extension_count] = 1;
  std::copy(cta_header.begin(), cta_header.end(), blob.begin() + cta_block);

  std::copy(header.begin(), header.end(), blob.begin());
  put_manufacturer(blob, info.vendor);
  std::copy(identity.begin(), identity.end(), blob.begin() + edid_product);
  put_serial_number(blob, info.serial);
  blob[video_input_offset] = video_input;
  blob[edid_screen_width_cm] = ((info.prefx * 254 / 100) / info.dpi) & 0xFF;
  blob[edid_screen_height_cm] = ((info.prefy * 254 / 100) / info.dpi) & 0xFF;
  std::copy(display.begin(), display.end(), blob.begin() + display_offset);

  fill_timing_descriptor(blob.subspan<edid_descriptor_1, edid_descriptor_size>(), info);
  fill_range_limits_descriptor(blob.subspan<edid_descriptor_2, edid_descriptor_size>());
  fill_text_descriptor(blob.subspan<edid_descriptor_3, edid_descriptor_size>(), edid_tag_name,
                       info.name);

  uint8_t* et3 = nullptr;
  const auto desc4 = blob.subspan<edid_descriptor_4, edid_descriptor_size>();
  if (info.serial != nullptr) {
    fill_text_descriptor(desc4, edid_tag_serial, info.serial);
  } else {
    fill_et3_descriptor(desc4);
    et3 = desc4.data();
  }

  walk_mode_table(info, blob, et3);

  put_checksum(blob.subspan<0, edid_block_size>());
  put_checksum(blob.subspan<cta_block, edid_block_size>());
}
