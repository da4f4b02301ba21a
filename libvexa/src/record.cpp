#include "vx_record.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "facts.h"

namespace vexa {

const char* const header_keys[VX_HEADER_COUNT] = {
    "record_format_version",
    "classification",
    "severity",
    "payload_format_version",
    "event_id",
    "creation_time",
    "machine_id",
    "host_name",
    "kernel_release",
    "kernel_version",
    "architecture",
    "os_name",
    "system_vendor",
    "product_name",
    "cpu_model",
};

namespace {

// "key: value\n" in a fresh allocation; null when memory runs out.
char* header_line(int index, const char* value) {
  const char* key = header_keys[index];
  size_t size = strlen(key) + 2 + strlen(value) + 2;
  char* line = static_cast<char*>(malloc(size));
  if (line) snprintf(line, size, "%s: %s\n", key, value);
  return line;
}

char* copy_string(const char* s) {
  size_t size = strlen(s) + 1;
  char* copy = static_cast<char*>(malloc(size));
  if (copy) memcpy(copy, s, size);
  return copy;
}

// Current UTC time in ISO 8601, e.g. 2024-05-01T12:34:56Z.
int utc_now(char* out, size_t size) {
  struct timespec now;
  struct tm tm;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -errno;
  if (!gmtime_r(&now.tv_sec, &tm)) return -EOVERFLOW;
  if (strftime(out, size, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return -EOVERFLOW;
  return 0;
}

}  // namespace

bool valid_classification(const char* classification) {
  if (!classification || !*classification) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(classification); *p; ++p) {
    if (*p < 0x20 || *p >= 0x7f) return false;
  }
  return true;
}

bool valid_event_id(const char* event_id) {
  if (!event_id) return false;
  size_t i = 0;
  for (; event_id[i]; ++i) {
    char c = event_id[i];
    if (i >= event_id_length || !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return i == event_id_length;
}

int record_create(Record** out, int severity, const char* classification, int payload_version) {
  if (!out) return -EINVAL;
  *out = nullptr;
  if (severity < 1 || severity > 4 || !valid_classification(classification)) return -EINVAL;

  Record* record = static_cast<Record*>(calloc(1, sizeof(Record)));
  if (!record) return -ENOMEM;
  record->pub.fields = record->slots;

  int r = random_event_id(record->event_id);
  char created[32];
  if (r == 0) r = utc_now(created, sizeof created);
  if (r < 0) {
    record_free(record);
    return r;
  }
  Facts facts;
  facts_current(&facts);
  char format_text[16], severity_text[16], version_text[16];
  snprintf(format_text, sizeof format_text, "%d", record_format_version);
  snprintf(severity_text, sizeof severity_text, "%d", severity);
  snprintf(version_text, sizeof version_text, "%d", payload_version);

  const char* values[VX_HEADER_COUNT] = {
      format_text,          classification,     severity_text,
      version_text,         record->event_id,   created,
      facts.machine_id,     facts.host_name,    facts.kernel_release,
      facts.kernel_version, facts.architecture, facts.os_name,
      facts.system_vendor,  facts.product_name, facts.cpu_model,
  };
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    record->slots[i] = header_line(i, values[i]);
    if (!record->slots[i]) {
      record_free(record);
      return -ENOMEM;
    }
  }
  record->slots[field_body] = copy_string("");
  if (!record->slots[field_body]) {
    record_free(record);
    return -ENOMEM;
  }
  *out = record;
  return 0;
}

int record_set_event_id(Record* record, const char* event_id) {
  if (!record || !valid_event_id(event_id)) return -EINVAL;
  char* line = header_line(field_event_id, event_id);
  if (!line) return -ENOMEM;
  free(record->slots[field_event_id]);
  record->slots[field_event_id] = line;
  memcpy(record->event_id, event_id, event_id_length + 1);
  return 0;
}

int record_set_payload(Record* record, const char* payload) {
  if (!record || !payload) return -EINVAL;
  char* body = copy_string(payload);
  if (!body) return -ENOMEM;
  free(record->slots[field_body]);
  record->slots[field_body] = body;
  return 0;
}

void record_free(Record* record) {
  if (!record) return;
  for (char* slot : record->slots) free(slot);
  free(record);
}

}  // namespace vexa
