/*
 * Builds records as an array of separately allocated strings. record_create validates severity and
 * classification, draws an event id and the creation time, gathers the machine facts, and stores
 * one "key: value\n" line per header key, followed by a body slot at field_body. The setters
 * allocate the replacement before freeing the old slot, so a failed call leaves the record
 * unchanged. record_free frees every slot, including the null slots that a partly built record
 * still has from calloc.
 */
#include "vx_record.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "debug.h"
#include "facts.h"
#include "put_text.h"
#include "record_limits.h"
#include "record_rules.h"
#include "utc_time.h"

namespace vexa {

namespace {

constexpr char call_create[] = "create";
constexpr char call_set_event_id[] = "set_event_id";
constexpr char call_set_payload[] = "set_payload";

// "key: value\n" in a fresh allocation; null when memory runs out.
char* header_line(int index, const char* value) {
  const char* key = header_keys[index];
  const size_t key_length = strlen(key);
  const size_t value_length = strlen(value);
  // The size is key plus ": " (2) plus value plus newline and NUL (2). For example, "severity"
  // with value "3" needs 8 + 2 + 1 + 2 = 13 bytes.
  char* line = static_cast<char*>(malloc(key_length + 2 + value_length + 2));
  if (!line) return nullptr;
  char* p = put_bytes(line, key, key_length);
  p = put_bytes(p, ": ", 2);
  p = put_bytes(p, value, value_length);
  p = put_char(p, '\n');
  *p = '\0';
  return line;
}

char* copy_string(const char* s) {
  size_t size = strlen(s) + 1;
  char* copy = static_cast<char*>(malloc(size));
  if (copy) memcpy(copy, s, size);
  return copy;
}

}  // namespace

bool accept_classification(const char* call, const char* classification) {
  using vexa_rules::class_verdict;
  const char* broken = nullptr;
  // Each verdict maps to one message; only the first broken rule is reported through debug_note.
  switch (vexa_rules::check_classification(classification)) {
    case class_verdict::ok:
      break;
    case class_verdict::missing:
      broken = "no classification given";
      break;
    case class_verdict::size:
      broken = "classification must be 1-122 bytes long";
      break;
    case class_verdict::non_ascii:
      broken = "classification holds a byte of 128 or more";
      break;
    case class_verdict::part_too_long:
      broken = "classification has a part longer than 40 bytes";
      break;
    case class_verdict::slashes:
      broken = "classification needs exactly two '/'";
      break;
  }
  if (broken) {
    debug_note(call, "%s", broken);
    return false;
  }
  // Beyond the rule: the value goes into a header line, which a control
  // byte could end or disguise.
  for (size_t i = 0; classification[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(classification[i]);
    if (c < 0x20 || c == 0x7f) {
      debug_note(call,
                 "classification holds control byte 0x%02x at position %zu, which a record "
                 "header line cannot carry",
                 c, i);
      return false;
    }
  }
  return true;
}

bool accept_severity(const char* call, int severity) {
  if (vexa_rules::severity_valid(severity)) return true;
  debug_note(call, "severity %d is outside %d-%d", severity, vexa_rules::severity_min,
             vexa_rules::severity_max);
  return false;
}

bool accept_event_id(const char* call, const char* event_id) {
  // A null id is refused before the rule is checked.
  if (event_id && vexa_rules::check_event_id(event_id).ok) return true;
  debug_note(call, "event id must be %zu characters of %s", vexa_rules::event_id_length,
             vexa_rules::event_id_alphabet);
  return false;
}

int record_create(Record** out, int severity, const char* classification, int record_version) {
  if (!out) return -EINVAL;
  *out = nullptr;
  if (!accept_severity(call_create, severity) ||
      !accept_classification(call_create, classification))
    return -EINVAL;

  Record* record = static_cast<Record*>(calloc(1, sizeof(Record)));
  if (!record) return -ENOMEM;
  // The public view reads the header lines and body straight from the record's own slots.
  record->pub.fields = record->slots;

  int r = random_event_id(record->event_id);
  char created[utc_text_capacity + 2];
  UtcTime now;
  // Each step runs only if the one before it succeeded, so the first failure is the one returned.
  if (r == 0) r = utc_now(&now);
  // The buffer is sized for the UTC text plus 'Z' and the NUL, hence the + 2.
  if (r == 0) *put_char(put_utc(created, now, true), 'Z') = '\0';
  if (r < 0) {
    record_free(record);
    return r;
  }
  Facts facts;
  // facts_current reports no failure; any fact it cannot get holds unknown_value instead.
  facts_current(&facts);
  char format_text[decimal_capacity], severity_text[decimal_capacity],
      version_text[decimal_capacity];
  *put_signed(format_text, record_format_version, 0) = '\0';
  *put_signed(severity_text, severity, 0) = '\0';
  *put_signed(version_text, record_version, 0) = '\0';

  // The values must stay in the order of header_keys, because header_line looks up each key by
  // index.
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
  // The body starts out as an empty allocated string, so after a successful create every slot is
  // non-null and can be freed or replaced.
  record->slots[field_body] = copy_string("");
  if (!record->slots[field_body]) {
    record_free(record);
    return -ENOMEM;
  }
  *out = record;
  return 0;
}

int record_set_event_id(Record* record, const char* event_id) {
  if (!record || !accept_event_id(call_set_event_id, event_id)) return -EINVAL;
  // The new line is built before the old one is freed, so on -ENOMEM the record keeps its previous
  // id.
  char* line = header_line(field_event_id, event_id);
  if (!line) return -ENOMEM;
  free(record->slots[field_event_id]);
  record->slots[field_event_id] = line;
  // The raw id, with its NUL, is stored alongside the header line so the two stay in step.
  memcpy(record->event_id, event_id, event_id_length + 1);
  return 0;
}

int record_set_payload(Record* record, const char* payload) {
  if (!record || !payload) return -EINVAL;
  size_t header_size = 0;
  // Only the header lines are summed here; the current body does not count toward the room left
  // for the new payload.
  for (int i = 0; i < VX_HEADER_COUNT; ++i) header_size += strlen(record->slots[i]);
  // Header lines are bounded far below the limit; a payload far beyond it
  // is not even measured whole.
  const size_t room = record_max_size - header_size;
  // Measuring stops at room + 1, so a payload of exactly room bytes passes, and any longer one is
  // rejected after at most room + 1 bytes are scanned.
  const size_t length = strnlen(payload, room + 1);
  if (length > room) {
    debug_note(call_set_payload, "the record with this payload %s", record_too_large);
    return -EMSGSIZE;
  }
  char* body = static_cast<char*>(malloc(length + 1));
  if (!body) return -ENOMEM;
  // The copy includes the terminating NUL, which is why length + 1 bytes are copied.
  memcpy(body, payload, length + 1);
  free(record->slots[field_body]);
  record->slots[field_body] = body;
  return 0;
}

void record_free(Record* record) {
  if (!record) return;
  // Slots never set are still null from calloc, and freeing null does nothing.
  for (char* slot : record->slots) free(slot);
  free(record);
}

}  // namespace vexa
