/* Makes each allocation of the library fail in turn, the first, then the
   second, and so on, through building, sending and reading a configuration:
   every call must then return -ENOMEM (never crash or pretend success), and
   only complete records may reach the spool. Exits 0 when all held.

   malloc and calloc are defined here, in the executable, so that they stand
   in front of the C library's for libvexa too. */
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "spool_entries.h"
#include "vexa.h"

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);

static int countdown; /* the countdown-th allocation from now fails; 0: none */
static int fired;

static int should_fail(void) {
  if (countdown > 0 && --countdown == 0) {
    fired = 1;
    return 1;
  }
  return 0;
}

void* malloc(size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

static void arm(int n) {
  countdown = n;
  fired = 0;
}

static int disarm(void) {
  countdown = 0;
  return fired;
}

static int failures;

static void check(int ok, const char* what, int n, int r) {
  if (!ok) {
    fprintf(stderr, "alloc_probe: %s (failing allocation %d, result %d)\n", what, n, r);
    ++failures;
  }
}

static void write_text(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (!f || fputs(text, f) < 0 || fclose(f) != 0) exit(2);
}

int main(void) {
  const char* tmp = getenv("TMPDIR");
  char root[4096], conf[4200], other[4200], spool[4200], text[9000];
  snprintf(root, sizeof root, "%s/libvexa-alloc-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(root)) return 2;
  snprintf(conf, sizeof conf, "%s/vexa.conf", root);
  snprintf(other, sizeof other, "%s/other.conf", root);
  snprintf(spool, sizeof spool, "%s/spool", root);
  snprintf(text, sizeof text, "spool_dir = %s\nopt_in_file = %s\n", spool, conf);
  write_text(conf, text);
  /* Long enough (notes of 3000 bytes) that reading it takes an allocation. */
  int at = snprintf(text, sizeof text, "spool_dir = %s/other\n", root);
  for (int i = 0; i < 50; ++i) at += snprintf(text + at, sizeof text - (size_t)at, "# %056d\n", i);
  write_text(other, text);
  if (vx_set_config_file(conf) != 0) return 2;

  /* One full send first: the C library allocates for itself on first use
     (time zone data) and copes with failure there on its own. */
  vx_record* warm = NULL;
  if (vx_create_record(&warm, 1, "probe/alloc/warm", 1) != 0 || vx_send_record(warm) != 0) return 2;
  vx_free_record(warm);
  remove_entries(spool);

  int failed_build = 0, failed_send = 0, sent = 0;
  for (int n = 1;; ++n) {
    vx_record* rec = NULL;
    arm(n);
    int r = vx_create_record(&rec, 2, "probe/alloc/fail", 1);
    int stage = 0;
    if (r == 0) ++stage, r = vx_set_event_id(rec, "0123456789abcdef0123456789abcdef");
    if (r == 0) ++stage, r = vx_set_payload(rec, "body of the record");
    if (r == 0) ++stage, r = vx_send_record(rec);
    int hit = disarm();
    check(r == 0 || r == -ENOMEM, "result other than 0 or -ENOMEM", n, r);
    check(hit == (r != 0), "allocation failure not reported", n, r);
    if (r == -ENOMEM) {
      if (stage < 3)
        ++failed_build;
      else
        ++failed_send;
    }
    if (stage == 0) check(rec == NULL, "failed create left a handle", n, r);
    vx_free_record(rec);
    if (r == 0) ++sent;
    if (!hit) break;
    check(remove_entries(spool) == 0, "a failed send left a file", n, r);
  }
  check(failed_build > 0 && failed_send > 0, "no allocation was ever failed", 0, 0);
  check(remove_entries(spool) == sent && sent == 1, "records in the spool", 0, sent);

  /* A configuration refused for want of memory (its one allocation, room
     for the text of a long file) changes nothing. */
  arm(1);
  int r = vx_set_config_file(other);
  int hit = disarm();
  check(hit && r == -ENOMEM, "configuration read without memory", 1, r);
  vx_record* rec = NULL;
  r = vx_create_record(&rec, 1, "probe/alloc/after", 1);
  if (r == 0) r = vx_send_record(rec);
  vx_free_record(rec);
  check(r == 0 && remove_entries(spool) == 1, "send after refused configuration", 0, r);

  rmdir(spool);
  unlink(conf);
  unlink(other);
  rmdir(root);
  return failures ? 1 : 0;
}
