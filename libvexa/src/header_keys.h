// The keys of a record's 15 header lines, in the order the lines are
// written. Header-only so that the tests and fuzz targets that read records
// back use this very table.
#pragma once

#include "vexa.h"

namespace vexa {

inline constexpr const char* header_keys[VX_HEADER_COUNT] = {
    "record_format_version",
    "classification",
    "severity",
    "payload_format_version",  // holds the record_version given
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

// Field positions used by the library and vexactl.
enum : int {
  field_classification = 1,
  field_severity = 2,
  field_event_id = 4,
  field_creation_time = 5,
  field_machine_id = 6,
  field_host_name = 7,
  field_body = VX_HEADER_COUNT,
};

// The value shown for a fact or header that is not known.
inline constexpr const char unknown_value[] = "unknown";

}  // namespace vexa
