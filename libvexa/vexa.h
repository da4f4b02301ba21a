/*
 * vexa.h - the public interface of libvexa, the telemetry record library.
 *
 * A record is built with vx_create_record, optionally given an event id,
 * given its body with vx_set_payload, delivered with vx_send_record and
 * released with vx_free_record. Every function that can fail returns 0
 * (or a non-negative value) on success and a negated errno value on failure;
 * vx_send_record returns -ECONNREFUSED (-111) while the user has not opted in.
 *
 * After a successful build, record->fields points to VX_FIELD_COUNT
 * NUL-terminated strings: VX_HEADER_COUNT header lines, each "key: value\n",
 * in this order, then the body:
 *
 *    0 record_format_version   8 kernel_release
 *    1 classification          9 kernel_version
 *    2 severity               10 architecture
 *    3 payload_format_version 11 os_name
 *    4 event_id               12 system_vendor
 *    5 creation_time (UTC)    13 product_name
 *    6 machine_id             14 cpu_model
 *    7 host_name              15 the body
 *
 * A fact that cannot be read is given as "unknown".
 */
#ifndef VEXA_H
#define VEXA_H

#ifdef __cplusplus
extern "C" {
#endif

#define VX_HEADER_COUNT 15
#define VX_FIELD_COUNT 16

/* Only the first member is public; the rest belongs to the library. */
typedef struct vx_record {
  char **fields;
} vx_record;

/* Reads a configuration file; 0 when accepted, non-zero when refused. */
int vx_set_config_file(const char *path);

/* Creates a record into *record; severity 1 to 4. */
int vx_create_record(vx_record **record, int severity, const char *classification,
                     int record_version);

/* Sets the event id: exactly 32 lower-case hexadecimal characters. */
int vx_set_event_id(vx_record *record, const char *event_id);

/* Sets the body. */
int vx_set_payload(vx_record *record, const char *payload);

/* Delivers the record to the spool directory, durably. */
int vx_send_record(vx_record *record);

/* Releases a record; accepts NULL and records whose build stopped partway. */
void vx_free_record(vx_record *record);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_H */
