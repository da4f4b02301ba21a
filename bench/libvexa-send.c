/* Sends N records through libvexa, one after the other:
   libvexa-send CONFIG N PAYLOAD_BYTES */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexa.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: libvexa-send CONFIG N PAYLOAD_BYTES\n", stderr);
    return 2;
  }
  long n = strtol(argv[2], NULL, 10);
  size_t size = strtoul(argv[3], NULL, 10);
  /* One byte more than the payload for the terminating NUL, so the payload is a string of `size`
     'p' characters; for example, 3 gives "ppp". */
  char* payload = malloc(size + 1);
  if (!payload) return 1;
  memset(payload, 'p', size);
  payload[size] = '\0';
  if (vx_set_config_file(argv[1]) != 0) {
    fprintf(stderr, "libvexa-send: configuration %s refused\n", argv[1]);
    return 1;
  }
  for (long i = 0; i < n; ++i) {
    vx_record* r = NULL;
    /* Each step runs only while the previous one returned 0, so `rc` holds the first failing code. */
    int rc = vx_create_record(&r, 2, "bench/send/sequential", 1);
    if (rc == 0) rc = vx_set_payload(r, payload);
    if (rc == 0) rc = vx_send_record(r);
    /* Freed before the check, whether or not the send succeeded. */
    vx_free_record(r);
    if (rc != 0) {
      fprintf(stderr, "libvexa-send: record %ld: %d\n", i, rc);
      return 1;
    }
  }
  free(payload);
  return 0;
}
