// Conversion of the numeric options.
#pragma once

#include "recordgen_messages.h"

// Converts text with strtoul in base 10. On failure writes the matching
// message to standard error and returns -errno or -EINVAL; *value is only
// written on success.
int convert_number(const char* text, const NumberMessages& msgs, unsigned long* value);
