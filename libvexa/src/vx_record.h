// The record behind a vx_record handle and the checks on what goes into it.
#pragma once

#include "random_id.h"
#include "vexa.h"

namespace vexa {

// Version of the record layout written by this library (header keys, order
// and line format), carried in the record_format_version header.
constexpr int record_format_version = 1;

struct Record {
  vx_record pub;  // first, so that a vx_record * is the record's address
  char* slots[VX_FIELD_COUNT];
  char event_id[event_id_length + 1];
};

inline Record* record_of(vx_record* handle) {
  return reinterpret_cast<Record*>(handle);
}

// Header keys in field order.
extern const char* const header_keys[VX_HEADER_COUNT];

// Field positions used by the library itself.
enum : int {
  field_classification = 1,
  field_severity = 2,
  field_event_id = 4,
  field_creation_time = 5,
  field_body = VX_HEADER_COUNT,
};

// True when the classification is non-empty and holds only printable ASCII
// (no control character, no byte of 128 or more), so it cannot end its line.
bool valid_classification(const char* classification);

// True for exactly 32 lower-case hexadecimal characters.
bool valid_event_id(const char* event_id);

// Builds a record with every header line and an empty body. 0, or a negated
// errno value with *out left null.
int record_create(Record** out, int severity, const char* classification, int payload_version);

int record_set_event_id(Record* record, const char* event_id);
int record_set_payload(Record* record, const char* payload);

// Accepts null and records with missing fields.
void record_free(Record* record);

}  // namespace vexa
