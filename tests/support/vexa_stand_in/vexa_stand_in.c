#define _GNU_SOURCE
#include "vexa_stand_in.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* More than the callers ever hold at once; running out is a fault of the
   caller (records never freed), so it stops the run. */
enum { max_held = 16 };

/* A slot whose record is null is free. */
struct held_record {
  const vx_record* record;
  int number;
};

static struct vexa_stand_in_choices chosen;
static struct vexa_stand_in_seen seen;
static struct held_record held[max_held];

static void stop(const char* why) {
  fprintf(stderr, "libvexa stand-in: %s\n", why);
  abort();
}

/* Returns a malloc'd formatted string, which the caller frees; failure aborts the run. */
static char* text(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* s = NULL;
  if (vasprintf(&s, fmt, ap) < 0) stop("out of memory");
  va_end(ap);
  return s;
}

static void log_line(const char* fmt, ...) {
  if (!chosen.log_path) return;
  va_list ap;
  va_start(ap, fmt);
  char* line = NULL;
  int n = vasprintf(&line, fmt, ap);
  va_end(ap);
  if (n < 0) stop("out of memory");
  /* The log is opened and closed for each line and written in one call at its end, so no
     descriptor stays open between calls; O_NOFOLLOW refuses a symbolic link as the log. */
  int fd = open(chosen.log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || write(fd, line, (size_t)n) != n) stop("cannot write the call log");
  close(fd);
  free(line);
}

/* The result chosen for the call-th call (from 0) of the function called name. */
static int result_for(const char* name, int call) {
  /* With "create=-12,0 send=-111", create's call 0 gets -12, call 1 gets 0, and call 5 also gets
     0, since the list stops there and its last value repeats; send gets -111 on every call, and
     unnamed functions 0. Requiring '=' after the name keeps "send" from matching a longer name. */
  size_t len = strlen(name);
  for (const char* p = chosen.results; p && *p; p += strcspn(p, " ")) {
    p += strspn(p, " ");
    if (strncmp(p, name, len) != 0 || p[len] != '=') continue;
    const char* v = p + len + 1;
    int result = 0;
    for (int i = 0;; ++i) {
      char* end;
      result = (int)strtol(v, &end, 10);
      if (i == call || *end != ',') return result;
      v = end + 1;
    }
  }
  return 0;
}

/* A nonzero builder result wins over the chosen one. */
static int answer(int built, const char* name, int call) {
  int r = result_for(name, call);
  return built != 0 ? built : r;
}

/* Passing NULL finds a free slot. */
static struct held_record* slot_of(const vx_record* record) {
  for (int i = 0; i < max_held; ++i)
    if (held[i].record == record) return &held[i];
  return NULL;
}

static int number_of(const vx_record* record) {
  struct held_record* h = slot_of(record);
  /* A null record is refused separately, since slot_of(NULL) would match a free slot. */
  if (!h || !record) stop("a call with a record that was never created or is already freed");
  return h->number;
}

/* The default builder: labelled lines. Some header strings lack a line end,
   so that a separator added by the printer would show. */

static void replace_field(vx_record* record, int i, char* value) {
  free(record->fields[i]);
  record->fields[i] = value;
}

/* The fields array is zeroed by calloc, so fields the builder does not set stay null and free can
   release every field. Fields 0 to 4 are labelled lines, header fields from 5 end in ';' rather
   than a line end, and field VX_HEADER_COUNT holds the body, empty at first. */
static int label_create(vx_record** record, int number, int severity, const char* classification,
                        int record_version) {
  vx_record* rec = calloc(1, sizeof *rec);
  if (!rec) stop("out of memory");
  rec->fields = calloc(VX_FIELD_COUNT, sizeof(char*));
  if (!rec->fields) stop("out of memory");
  rec->fields[0] = text("record %d\n", number);
  rec->fields[1] = text("severity %d\n", severity);
  rec->fields[2] = text("class %s\n", classification);
  rec->fields[3] = text("version %d\n", record_version);
  rec->fields[4] = text("event none\n");
  for (int i = 5; i < VX_HEADER_COUNT; ++i) rec->fields[i] = text("h%d;", i);
  rec->fields[VX_HEADER_COUNT] = text("%s", "");
  *record = rec;
  return 0;
}

static int label_event_id(vx_record* record, const char* event_id) {
  replace_field(record, 4, text("event %s\n", event_id));
  return 0;
}

static int label_payload(vx_record* record, const char* payload) {
  replace_field(record, VX_HEADER_COUNT, text("%s", payload));
  return 0;
}

static void label_free(vx_record* record) {
  for (int i = 0; i < VX_FIELD_COUNT; ++i) free(record->fields[i]);
  free(record->fields);
  free(record);
}

static const struct vexa_stand_in_builder labelled_lines = {label_create, label_event_id,
                                                            label_payload, label_free};

static const struct vexa_stand_in_builder* builder(void) {
  return chosen.builder ? chosen.builder : &labelled_lines;
}

/* Each byte becomes two lowercase hex digits ("a\n" gives "610a"), so a payload with spaces or
   line ends still logs as one line. */
static char* hex(const char* s) {
  size_t n = strlen(s);
  char* out = malloc(2 * n + 1);
  if (!out) stop("out of memory");
  for (size_t i = 0; i < n; ++i) sprintf(out + 2 * i, "%02x", (unsigned char)s[i]);
  out[2 * n] = '\0';
  return out;
}

void vexa_stand_in_reset(const struct vexa_stand_in_choices* choices) {
  /* The choices are copied, but the strings they point to are not. */
  chosen = *choices;
  memset(&seen, 0, sizeof seen);
  memset(held, 0, sizeof held);
}

const struct vexa_stand_in_seen* vexa_stand_in_observed(void) {
  return &seen;
}

int vx_set_config_file(const char* path) {
  if (!path) stop("configuration path is null");
  int r = result_for("config", seen.config_calls++);
  log_line("config %s = %d\n", path, r);
  return r;
}

int vx_create_record(vx_record** record, int severity, const char* classification,
                     int record_version) {
  /* A create that hands out no record does not advance records_built, so the next create gets the
     same number and the same entry of the create list. */
  int number = seen.records_built + 1;
  /* *record is read only to log whether the caller passed a null or a set handle; it is
     overwritten below. */
  const char* handle = *record ? "set" : "null";
  vx_record* made = NULL;
  int r = answer(builder()->create(&made, number, severity, classification, record_version),
                 "create", number - 1);
  /* Even a failed create may hand out its partial record: the caller must
     free it whatever the result. */
  *record = made;
  if (made) {
    struct held_record* free_slot = slot_of(NULL);
    if (!free_slot) stop("too many records held at once");
    *free_slot = (struct held_record){made, number};
    seen.records_built = number;
    if (++seen.live_records > seen.most_live_records) seen.most_live_records = seen.live_records;
  }
  log_line("create #%d handle=%s severity=%d class=%s version=%d = %d\n", number, handle, severity,
           classification, record_version, r);
  return r;
}

int vx_set_event_id(vx_record* record, const char* event_id) {
  int number = number_of(record);
  /* Event and payload results are picked by record number, not by call count: record 2's event
     call always gets entry 1 of the event list. */
  int r = answer(builder()->set_event_id(record, event_id), "event", number - 1);
  log_line("event #%d %s = %d\n", number, event_id, r);
  return r;
}

int vx_set_payload(vx_record* record, const char* payload) {
  int number = number_of(record);
  int r = answer(builder()->set_payload(record, payload), "payload", number - 1);
  if (chosen.log_path) {
    char* h = hex(payload);
    log_line("payload #%d %s = %d\n", number, h, r);
    free(h);
  }
  return r;
}

int vx_send_record(vx_record* record) {
  int number = number_of(record);
  if (chosen.inspect_sent) chosen.inspect_sent(record);
  /* The body field must be a string; its length is kept for the test to check. */
  seen.sent_body_size = strlen(record->fields[VX_HEADER_COUNT]);
  /* Unlike event and payload, send picks its result by its own call count. */
  int r = result_for("send", seen.send_calls++);
  log_line("send #%d = %d\n", number, r);
  return r;
}

void vx_free_record(vx_record* record) {
  /* Freeing null is logged but changes no counter. */
  if (!record) {
    log_line("free null\n");
    return;
  }
  struct held_record* h = slot_of(record);
  int number = number_of(record);
  *h = (struct held_record){NULL, 0};
  --seen.live_records;
  log_line("free #%d\n", number);
  builder()->free_record(record);
}
