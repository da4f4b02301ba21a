/* A plain C user of libvexa that walks every path once, success and
   refusal, so that valgrind can watch the library's memory and descriptors.
   Exits 0 when every call returned what it should. */
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "spool_entries.h"
#include "vexa.h"

/* Count of calls that returned the wrong value; main exits with 1 when it is non-zero. */
static int failures;

/* Reports a mismatch on stderr and counts it, then lets the probe carry on, so one run lists every
   wrong result. */
static void expect(int got, int want, const char* what) {
  if (got != want) {
    fprintf(stderr, "send_probe: %s: got %d, want %d\n", what, got, want);
    ++failures;
  }
}

/* A failure to open, write or close is fatal with exit 2, apart from the status 1 that counts
   failed expectations. */
static void write_text(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (!f || fputs(text, f) < 0 || fclose(f) != 0) {
    fprintf(stderr, "send_probe: cannot write %s\n", path);
    exit(2);
  }
}

/* Counts the entries of dir and removes them, and then dir. */
static int count_and_remove(const char* dir) {
  /* remove_entries returns 0 when the directory cannot be opened, so a missing spool counts as
     empty. */
  const int n = remove_entries(dir);
  rmdir(dir);
  return n;
}

int main(void) {
  const char* tmp = getenv("TMPDIR");
  /* root holds the mkdtemp pattern, and the other buffers are larger so that root plus a file name
     fits. text has room for both the spool and the opt-in paths. */
  char root[4096], conf[4200], bad_conf[4200], odd_conf[4200], spool[4200], opt_in[4200],
      text[9000];
  snprintf(root, sizeof root, "%s/libvexa-probe-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  /* mkdtemp replaces the XXXXXX in place, so afterwards root names the new directory. */
  if (!mkdtemp(root)) return 2;
  snprintf(conf, sizeof conf, "%s/vexa.conf", root);
  snprintf(bad_conf, sizeof bad_conf, "%s/bad.conf", root);
  snprintf(odd_conf, sizeof odd_conf, "%s/odd.conf", root);
  snprintf(spool, sizeof spool, "%s/spool", root);
  snprintf(opt_in, sizeof opt_in, "%s/opt-in", root);
  snprintf(text, sizeof text, "# probe\nspool_dir = %s\nopt_in_file = %s\n", spool, opt_in);
  write_text(conf, text);
  write_text(bad_conf, "spool_dir = relative\n");
  /* This spool lies below vexa.conf, a regular file, so a send into it must fail with -ENOTDIR. */
  snprintf(text, sizeof text, "spool_dir = %s/vexa.conf/spool\n", root);
  write_text(odd_conf, text);

  expect(vx_set_config_file(conf), 0, "good configuration");
  /* Only the fact of refusal is checked, not which code comes back. */
  expect(vx_set_config_file(bad_conf) != 0, 1, "bad configuration refused");
  expect(vx_set_config_file(NULL) != 0, 1, "null configuration refused");

  vx_record* r = NULL;
  expect(vx_create_record(&r, 2, "probe/send/one", 1), 0, "create");
  expect(vx_set_payload(r, "body"), 0, "payload");
  /* The opt-in file does not exist yet, so this send must return -111; the record is still freed. */
  expect(vx_send_record(r), -111, "send before opt-in");
  vx_free_record(r);

  /* From here on, with the empty opt-in file in place, the sends in the loop are expected to
     succeed. */
  write_text(opt_in, "");
  for (int i = 0; i < 20; ++i) {
    r = NULL;
    /* Severity cycles from 1 to 4, odd runs set an explicit id, even runs keep a random one, and
       each body is replaced once before sending. */
    expect(vx_create_record(&r, 1 + i % 4, "probe/send/many", i), 0, "create");
    if (i % 2) expect(vx_set_event_id(r, "0123456789abcdef0123456789abcdef"), 0, "event id");
    expect(vx_set_payload(r, "first"), 0, "payload");
    expect(vx_set_payload(r, "second body\nwith lines"), 0, "payload again");
    expect(vx_send_record(r), 0, "send");
    vx_free_record(r);
  }

  /* Refusals and partly built records. */
  r = NULL;
  /* After a refused create r is expected to be null, so the free and the next creates can reuse
     the variable. */
  expect(vx_create_record(&r, 5, "a/b/c", 1), -EINVAL, "severity 5");
  vx_free_record(r);
  expect(vx_create_record(&r, 1, "a\nb", 1), -EINVAL, "newline in classification");
  expect(vx_create_record(&r, 1, NULL, 1), -EINVAL, "null classification");
  /* This create succeeds, and the two refused setters that follow leave a partly built record to
     free. */
  expect(vx_create_record(&r, 1, "a/b/c", 1), 0, "create");
  expect(vx_set_event_id(r, "XYZ"), -EINVAL, "bad event id");
  expect(vx_set_payload(r, NULL), -EINVAL, "null payload");
  vx_free_record(r);
  vx_free_record(NULL);

  /* A spool that cannot be made. */
  expect(vx_set_config_file(odd_conf), 0, "configuration with unusable spool");
  expect(vx_create_record(&r, 1, "a/b/c", 1), 0, "create");
  expect(vx_send_record(r), -ENOTDIR, "send into unusable spool");
  vx_free_record(r);

  /* Only the 20 sends made after the opt-in should have reached the spool. */
  expect(count_and_remove(spool), 20, "records in the spool");
  unlink(conf);
  unlink(bad_conf);
  unlink(odd_conf);
  unlink(opt_in);
  rmdir(root);
  return failures ? 1 : 0;
}
