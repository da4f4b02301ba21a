// Strict conversion of command-line numbers, for orva-edid's options.
#pragma once

#include <stdint.h>

// Reads nptr as a decimal number for an unsigned 32-bit setting. Accepts
// optional leading white space, an optional sign and at least one digit with
// nothing after it, for values from -2147483648 to 4294967295 (negatives wrap).
// Returns 0, -EINVAL (null, no digits, trailing text) or -ERANGE (out of range,
// target set to 4294967295). The target is left alone only when nptr is null.
int parse_uint_strict(const char* nptr, uint32_t* target);

// Final verdict on a strtoul-style conversion of nptr that stopped at ep with
// the given error number (0 or ERANGE): 0, -EINVAL or -ERANGE.
int check_strtox_error(const char* nptr, const char* ep, int error);
