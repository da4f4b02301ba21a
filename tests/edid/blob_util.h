// Helpers for looking at generated blobs as hex text.
#pragma once

#include <stdint.h>

#include <array>
#include <cstdio>
#include <string>

#include "edid_info.h"
#include "edid_layout.h"
#include "generate_edid.h"

namespace edid_test {

using Blob = std::array<uint8_t, edid_blob_size>;

// Generates into a buffer that starts out as garbage, so that a byte the
// generator forgets to write shows up.
inline Blob generate(EdidInfo info) {
  Blob blob;
  blob.fill(0xA5);
  generate_edid(info, blob);
  return blob;
}

inline std::string as_bytes(const Blob& blob) {
  return std::string(blob.begin(), blob.end());
}

// "25 20 00" style, upper case.
inline std::string hex_at(const Blob& blob, size_t offset, size_t len) {
  std::string out;
  for (size_t i = 0; i < len && offset + i < blob.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", blob[offset + i]);
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}

// The number of bytes that a hex_at() style expectation spans.
inline size_t hex_len(const std::string& hex) {
  return (hex.size() + 1) / 3;
}

inline std::string repeat(const std::string& hex_byte, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + hex_byte;
  return out;
}

inline unsigned block_sum(const Blob& blob, size_t block) {
  unsigned sum = 0;
  for (size_t i = 0; i < edid_block_size; ++i) sum += blob[block * edid_block_size + i];
  return sum % 256;
}

}  // namespace edid_test
