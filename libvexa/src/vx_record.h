// The record behind a vx_record handle and the checks on what goes into it.
#pragma once

#include "header_keys.h"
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

// The checks on a record's settings: the rules every record follows, and
// no byte that would end a header line. Each refusal is noted for
// LIBVEXA_DEBUG under call. True when the setting is accepted.
bool accept_classification(const char* call, const char* classification);
bool accept_severity(const char* call, int severity);
bool accept_event_id(const char* call, const char* event_id);

// Builds a record with every header line and an empty body. 0, or a negated
// errno value with *out left null.
int record_create(Record** out, int severity, const char* classification, int record_version);

int record_set_event_id(Record* record, const char* event_id);
int record_set_payload(Record* record, const char* payload);

// Accepts null and records with missing fields.
void record_free(Record* record);

}  // namespace vexa
