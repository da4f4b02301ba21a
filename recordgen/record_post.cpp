/*
 * Builds a libvexa record from the settings and payload, then either prints its fields or sends
 * it; each path hands the record to vx_free_record, even after a build that stopped partway.
 */
#include "record_post.h"

#include <cerrno>
#include <cstdio>

#include "recordgen_messages.h"

int32_t build_record(vx_record** record, const Settings& settings, const char* payload) {
  int32_t r = vx_create_record(record, static_cast<int>(settings.severity), settings.classification,
                               settings.record_version);
  // Stops at the first negative result; the caller still frees whatever *record holds.
  if (r < 0) return r;
  if (settings.event_id) {
    r = vx_set_event_id(*record, settings.event_id);
    if (r < 0) return r;
  }
  return vx_set_payload(*record, payload);
}

void echo_record(const Settings& settings, const char* payload) {
  vx_record* record = nullptr;
  if (build_record(&record, settings, payload) == 0) {
    // Header strings carry their own line ends; only the body gets one.
    for (int i = 0; i < VX_HEADER_COUNT; ++i) fputs(record->fields[i], stdout);
    printf("%s\n", record->fields[VX_HEADER_COUNT]);
  }
  vx_free_record(record);
}

int post_record(const Settings& settings, const char* payload) {
  vx_record* record = nullptr;
  int32_t r = build_record(&record, settings, payload);
  if (r >= 0) {
    r = vx_send_record(record);
    // The library gives -ECONNREFUSED while the user has not opted in, so only that result gets
    // the opt-in hint.
    if (r == -ECONNREFUSED) fputs(opt_in_msg, stderr);
  }
  vx_free_record(record);
  // Any nonzero library result, a positive one included, becomes exit status 1.
  return r == 0 ? 0 : 1;
}
