#define _GNU_SOURCE
/*
 * A stand-in for libvexa.so.4 with the same soname and version nodes.
 *
 * Results come from VEXA_DOUBLE_RESULTS, e.g. "create=-12,0 send=-111":
 * each function takes the next value of its list per call and repeats the
 * last one; functions not named return 0. Every call is appended as one
 * line to the file named by VEXA_DOUBLE_LOG, so a test can check the order
 * and the arguments of the calls.
 */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vexa.h"

struct double_record {
  vx_record pub; /* first, so that the handle points at it */
  int number;
};

static int records_created;

static void log_line(const char* fmt, ...) {
  const char* path = getenv("VEXA_DOUBLE_LOG");
  if (!path) return;
  va_list ap;
  va_start(ap, fmt);
  char* line = NULL;
  int n = vasprintf(&line, fmt, ap);
  va_end(ap);
  if (n < 0) abort();
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, line, (size_t)n) != n) abort();
  close(fd);
  free(line);
}

/* The result of the call-th call (from 0) of the function called name. */
static int result_for(const char* name, int call) {
  const char* spec = getenv("VEXA_DOUBLE_RESULTS");
  size_t len = strlen(name);
  for (const char* p = spec; p && *p; p += strcspn(p, " ")) {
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

static char* text(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* s = NULL;
  if (vasprintf(&s, fmt, ap) < 0) abort();
  va_end(ap);
  return s;
}

static void replace_field(vx_record* record, int i, char* value) {
  free(record->fields[i]);
  record->fields[i] = value;
}

static char* hex(const char* s) {
  size_t n = strlen(s);
  char* out = malloc(2 * n + 1);
  if (!out) abort();
  for (size_t i = 0; i < n; ++i) sprintf(out + 2 * i, "%02x", (unsigned char)s[i]);
  out[2 * n] = '\0';
  return out;
}

int vx_set_config_file(const char* path) {
  static int calls;
  int r = result_for("config", calls++);
  log_line("config %s = %d\n", path, r);
  return r;
}

int vx_create_record(vx_record** record, int severity, const char* classification,
                     int record_version) {
  int r = result_for("create", records_created);
  struct double_record* rec = calloc(1, sizeof *rec);
  if (!rec) abort();
  rec->number = ++records_created;
  rec->pub.fields = calloc(VX_FIELD_COUNT, sizeof(char*));
  if (!rec->pub.fields) abort();
  /* Some header strings lack a line end, so that a separator added by the
     printer would show. */
  rec->pub.fields[0] = text("record %d\n", rec->number);
  rec->pub.fields[1] = text("severity %d\n", severity);
  rec->pub.fields[2] = text("class %s\n", classification);
  rec->pub.fields[3] = text("version %d\n", record_version);
  rec->pub.fields[4] = text("event none\n");
  for (int i = 5; i < VX_HEADER_COUNT; ++i) rec->pub.fields[i] = text("h%d;", i);
  rec->pub.fields[VX_HEADER_COUNT] = text("%s", "");
  log_line("create #%d handle=%s severity=%d class=%s version=%d = %d\n", rec->number,
           *record ? "set" : "null", severity, classification, record_version, r);
  /* Even a failed create hands out its partial record: the caller must free
     it whatever the result. */
  *record = &rec->pub;
  return r;
}

int vx_set_event_id(vx_record* record, const char* event_id) {
  struct double_record* rec = (struct double_record*)record;
  int r = result_for("event", rec->number - 1);
  replace_field(record, 4, text("event %s\n", event_id));
  log_line("event #%d %s = %d\n", rec->number, event_id, r);
  return r;
}

int vx_set_payload(vx_record* record, const char* payload) {
  struct double_record* rec = (struct double_record*)record;
  int r = result_for("payload", rec->number - 1);
  replace_field(record, VX_HEADER_COUNT, text("%s", payload));
  char* h = hex(payload);
  log_line("payload #%d %s = %d\n", rec->number, h, r);
  free(h);
  return r;
}

int vx_send_record(vx_record* record) {
  struct double_record* rec = (struct double_record*)record;
  static int calls;
  int r = result_for("send", calls++);
  log_line("send #%d = %d\n", rec->number, r);
  return r;
}

void vx_free_record(vx_record* record) {
  if (!record) {
    log_line("free null\n");
    return;
  }
  struct double_record* rec = (struct double_record*)record;
  log_line("free #%d\n", rec->number);
  for (int i = 0; i < VX_FIELD_COUNT; ++i) free(record->fields[i]);
  free(record->fields);
  free(rec);
}
