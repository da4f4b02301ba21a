/*
 * vexa.h - the public interface of libvexa, the telemetry record library.
 *
 * A record is built with vx_create_record, optionally given an event id,
 * given its body with vx_set_payload, delivered with vx_send_record and
 * released with vx_free_record. Every function that can fail returns 0
 * (or a non-negative value) on success and a negated errno value on failure;
 * vx_send_record returns -ECONNREFUSED (-111) while the system has not opted
 * in.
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
 * payload_format_version is the record_version given to vx_create_record.
 * A fact that cannot be read is given as "unknown". Facts are one line of at
 * most 255 bytes; control characters in them are replaced by '?'. The
 * classification must be non-empty printable ASCII, so no value can end its
 * line and forge another header. The body is the last field and may hold
 * anything but a NUL byte (newlines included): a reader finds the headers in
 * the first 15 lines and takes everything after them as the body.
 *
 * vx_set_config_file applies a configuration file (its format: vexa.conf(5))
 * on top of the settings in force: each accepted file overrides the keys it
 * names; a refused file changes nothing. Until a file is accepted, the first
 * send reads /etc/vexa/vexa.conf, or uses the built-in settings when that
 * file does not exist.
 *
 * vx_send_record delivers the record as one file of mode 0600, owned by the
 * caller, in the spool directory of the settings. A record appears there
 * complete or not at all, and a failed send leaves nothing behind. Where the
 * spool is, how it is laid out and how records are named: libvexa(3).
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
  char** fields;
} vx_record;

/* Reads a configuration file; 0 when accepted, a negated errno value when
   refused (unreadable file, or a line that does not parse or names an
   unknown key: -EINVAL). */
int vx_set_config_file(const char* path);

/* Creates a record into *record (null on failure); severity 1 to 4. The
   record starts with a random event id and an empty body. */
int vx_create_record(vx_record** record, int severity, const char* classification,
                     int record_version);

/* Sets the event id: exactly 32 lower-case hexadecimal characters. */
int vx_set_event_id(vx_record* record, const char* event_id);

/* Sets the body, replacing an earlier one; the string is copied. A record
   holds at most 64 KiB, header lines included: -EMSGSIZE for a body that
   would make it larger. */
int vx_set_payload(vx_record* record, const char* payload);

/* Delivers the record to the spool directory, durably; -ECONNREFUSED when
   not opted in. */
int vx_send_record(vx_record* record);

/* Releases a record; accepts NULL and records whose build stopped partway. */
void vx_free_record(vx_record* record);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_H */
