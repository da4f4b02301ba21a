// The shape of a built record's header: 15 lines, each starting with its
// documented key and ": ", each with exactly one line feed, at its end.
#pragma once

#include "header_keys.h"
#include "vexa.h"

// The library's own table of the keys.
using vexa::header_keys;

// Aborts with a message naming the first line that breaks the shape.
void check_record_lines(const vx_record* record);
