// Record building through libvexa's interface on arbitrary inputs.
// Input: severity (1 signed byte), record version (4 bytes, little
// endian), one byte of steps (bit 0: set an event id, bit 1: set a payload),
// then classification, event id and payload separated by NUL bytes.
//
// A record is built exactly when the documented checks pass, and a built
// record never holds a header line that its inputs forged: every header has
// its key and exactly one line feed, at its end, whatever the texts were.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "record_limits.h"
#include "record_lines.h"
#include "vexa.h"

namespace {

std::string next_text(const uint8_t* data, size_t size, size_t* pos) {
  std::string text;
  while (*pos < size && data[*pos] != 0) text.push_back(static_cast<char>(data[(*pos)++]));
  if (*pos < size) ++*pos;
  return text;
}

bool printable_ascii(const std::string& s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7e) return false;
  }
  return !s.empty();
}

// most/to/least: three parts of at most 40 bytes between exactly two
// slashes (so at most 122 bytes in all).
bool three_parts(const std::string& s) {
  size_t slashes = 0, part = 0;
  for (char c : s) {
    if (c == '/') {
      ++slashes;
      part = 0;
    } else if (++part > 40) {
      return false;
    }
  }
  return slashes == 2;
}

bool lower_hex_32(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int severity = static_cast<int8_t>(data[0]);
  const int32_t version = static_cast<int32_t>(
      static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
      static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24);
  const uint8_t steps = data[5];
  size_t pos = 6;
  const std::string classification = next_text(data, size, &pos);
  const std::string event_id = next_text(data, size, &pos);
  const std::string payload = next_text(data, size, &pos);

  vx_free_record(nullptr);
  vx_record* record = reinterpret_cast<vx_record*>(0x1);
  const int created = vx_create_record(&record, severity, classification.c_str(), version);
  const bool valid = severity >= 1 && severity <= 4 && printable_ascii(classification) &&
                     three_parts(classification);
  if (!valid) {
    FUZZ_CHECK(created == -EINVAL && record == nullptr, "refused input: result %d", created);
    return 0;
  }
  FUZZ_CHECK(created == 0 && record != nullptr, "valid input refused: %d", created);
  check_record_lines(record);
  FUZZ_CHECK(std::string(record->fields[1]) == "classification: " + classification + "\n",
             "classification line \"%s\"", record->fields[1]);
  FUZZ_CHECK(std::string(record->fields[2]) == "severity: " + std::to_string(severity) + "\n",
             "severity line \"%s\"", record->fields[2]);
  FUZZ_CHECK(
      std::string(record->fields[3]) == "payload_format_version: " + std::to_string(version) + "\n",
      "version line \"%s\"", record->fields[3]);
  const std::string id_line = record->fields[4];
  FUZZ_CHECK(id_line.size() == 43 && lower_hex_32(id_line.substr(10, 32)),
             "random event id line \"%s\"", id_line.c_str());
  FUZZ_CHECK(record->fields[VX_HEADER_COUNT][0] == '\0', "a new record has a body");

  if (steps & 1) {
    const std::string before = record->fields[4];
    const int r = vx_set_event_id(record, event_id.c_str());
    if (lower_hex_32(event_id)) {
      FUZZ_CHECK(r == 0, "valid event id refused: %d", r);
      FUZZ_CHECK(std::string(record->fields[4]) == "event_id: " + event_id + "\n",
                 "event id line \"%s\"", record->fields[4]);
    } else {
      FUZZ_CHECK(r == -EINVAL, "invalid event id gave %d", r);
      FUZZ_CHECK(before == record->fields[4], "a refused event id changed the header");
    }
  }
  if (steps & 2) {
    size_t record_size = payload.size();
    for (int i = 0; i < VX_HEADER_COUNT; ++i) record_size += strlen(record->fields[i]);
    const std::string before = record->fields[VX_HEADER_COUNT];
    const int r = vx_set_payload(record, payload.c_str());
    if (record_size > vexa::record_max_size) {
      FUZZ_CHECK(r == -EMSGSIZE, "a record of %zu bytes gave %d", record_size, r);
      FUZZ_CHECK(before == record->fields[VX_HEADER_COUNT], "a refused payload changed the body");
    } else {
      FUZZ_CHECK(r == 0, "payload refused: %d", r);
      FUZZ_CHECK(payload == record->fields[VX_HEADER_COUNT], "body differs from the payload");
    }
  }
  check_record_lines(record);
  vx_free_record(record);
  return 0;
}
