// The shape of a built record's header: 15 lines, each starting with its
// documented key and ": ", each with exactly one line feed, at its end.
#pragma once

#include "vexa.h"

inline constexpr const char* record_header_keys[VX_HEADER_COUNT] = {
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

// Aborts with a message naming the first line that breaks the shape.
void check_record_lines(const vx_record* record);
