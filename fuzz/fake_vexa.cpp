/*
 * Stands in for the libvexa calls: vexa's own record code builds and frees the records, while
 * fake_vexa counts configuration, build and send calls. The results handed back come from the
 * choices set by fake_vexa_reset.
 */
#include "fake_vexa.h"

#include <errno.h>

#include "fuzz_check.h"
#include "vx_record.h"
#include "record_lines.h"
#include "vexa.h"

FakeVexa fake_vexa;

void fake_vexa_reset(bool refuse_config, int send_result, bool positive_payload_result) {
  fake_vexa = FakeVexa{};
  fake_vexa.refuse_config = refuse_config;
  fake_vexa.send_result = send_result;
  fake_vexa.positive_payload_result = positive_payload_result;
}

extern "C" int vx_set_config_file(const char* path) {
  FUZZ_CHECK(path != nullptr, "configuration path is null");
  ++fake_vexa.config_calls;
  return fake_vexa.refuse_config ? -EINVAL : 0;
}

extern "C" int vx_create_record(vx_record** record, int severity, const char* classification,
                                int record_version) {
  // Only one record may be held at a time; live_records goes up on each successful build and down
  // on each free of a non-null record.
  FUZZ_CHECK(fake_vexa.live_records == 0, "a second record built while one is held");
  vexa::Record* created = nullptr;
  const int r = vexa::record_create(&created, severity, classification, record_version);
  *record = created ? &created->pub : nullptr;
  if (created) {
    ++fake_vexa.live_records;
    ++fake_vexa.records_built;
  }
  return r;
}

extern "C" int vx_set_event_id(vx_record* record, const char* event_id) {
  return vexa::record_set_event_id(vexa::record_of(record), event_id);
}

extern "C" int vx_set_payload(vx_record* record, const char* payload) {
  const int r = vexa::record_set_payload(vexa::record_of(record), payload);
  // With positive_payload_result set, a successful set returns 1 instead of 0.
  return (r == 0 && fake_vexa.positive_payload_result) ? 1 : r;
}

extern "C" int vx_send_record(vx_record* record) {
  ++fake_vexa.send_calls;
  check_record_lines(record);
  // After check_record_lines has checked the record, the field just past the header fields is kept
  // as the sent body.
  fake_vexa.sent_body = record->fields[VX_HEADER_COUNT];
  return fake_vexa.send_result;
}

extern "C" void vx_free_record(vx_record* record) {
  if (record) --fake_vexa.live_records;
  vexa::record_free(vexa::record_of(record));
}
