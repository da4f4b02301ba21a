// The settings of libvexa and vexactl, and the "key = value" file that
// changes them.
//
// File format: one setting per line, "key = value", blanks around the key
// and the value ignored; lines that are empty or whose first non-blank
// character is '#' are skipped. A value may not hold '#' (so that a note
// after a value is refused, not taken into it) nor a control byte, and is
// shorter than value_capacity. Each key may appear once. A file is taken
// whole or not at all. The file must be a regular file, not a link.
#pragma once

#include <stddef.h>

namespace vexa {

// Checks a value of a key: null when it is accepted, else what is wrong
// with its line ("is not a valid setting").
using ValueCheck = const char* (*)(const char* value, size_t length);

// An absolute path: a relative one would depend on the caller's working
// directory.
const char* check_absolute_path(const char* value, size_t length);

// A size in bytes or a duration in seconds, as amount.h reads them.
const char* check_size(const char* value, size_t length);
const char* check_duration(const char* value, size_t length);

// One row per key: its name, the check of its values (null: any value the
// file format allows; the user of the key checks it) and its built-in value
// (null: unset unless a file gives it). Keys that only vexactl uses belong
// here too, so that the library accepts a file that holds them; it ignores
// them.
struct ConfigKey {
  const char* name;
  ValueCheck check;
  const char* builtin;
};

inline constexpr ConfigKey config_keys[] = {
    {"spool_dir", check_absolute_path, "/var/spool/vexa"},
    {"opt_in_file", check_absolute_path, "/etc/vexa/opt-in"},
    // vexactl upload: the collector (its URL rule is the uploader's) and TLS files.
    {"upload_url", nullptr, nullptr},
    {"upload_ca_file", check_absolute_path, nullptr},
    {"upload_cert", check_absolute_path, nullptr},
    {"upload_key", check_absolute_path, nullptr},
    // vexactl prune: the retention limits, off until set.
    {"spool_max_size", check_size, nullptr},
    {"record_max_age", check_duration, nullptr},
};
inline constexpr size_t config_key_count = sizeof config_keys / sizeof config_keys[0];

// Longest value accepted, with its NUL.
constexpr size_t value_capacity = 4096;
// Settings are paths; a path buffer of this size holds any of them.
constexpr size_t path_capacity = value_capacity;

inline constexpr const char default_config_file[] = "/etc/vexa/vexa.conf";

// Settings, in one block of exactly their size that is never changed once
// built: the header below, then the values' text. A new file makes a new
// block, so that a refused one changes nothing, and a copy is a memcpy of
// size bytes.
struct Config {
  size_t size;                    // of the whole block
  unsigned at[config_key_count];  // where each value's text starts in the block; 0: unset
};

void config_key_not_in_table();  // never defined: a call does not compile in config_key

// The row of a key, by name, at compile time; a name missing from the table
// does not compile.
consteval size_t config_key(const char* name) {
  for (size_t k = 0; k < config_key_count; ++k) {
    const char* a = config_keys[k].name;
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return k;
  }
  config_key_not_in_table();
  return config_key_count;
}

// The value of key in config, or null when it is unset.
inline const char* config_value(const Config& config, size_t key) {
  const unsigned at = config.at[key];
  return at ? reinterpret_cast<const char*>(&config) + at : nullptr;
}

inline const char* config_spool_dir(const Config& config) {
  return config_value(config, config_key("spool_dir"));
}
inline const char* config_opt_in_file(const Config& config) {
  return config_value(config, config_key("opt_in_file"));
}

// What was wrong with a refused file: the 1-based number of the first bad
// line and what is wrong with it.
struct ConfigProblem {
  unsigned line;
  const char* what;
};

// Reads the file at path: 0 with *file set to a new block that holds the
// keys the file names (the others unset), or a negated errno value (-EINVAL
// for a refused line, described in *problem; -EFBIG for a file over 64 KiB)
// with *file left alone. problem may be null.
int config_read(const char* path, Config** file, ConfigProblem* problem);

// A new block: the values set in top, the others from base; a null base
// stands for the built-in values, a null top for a file that names no key.
// Null when memory runs out.
Config* config_merge(const Config* base, const Config* top);

// A copy of config (a memcpy of its size); null when memory runs out.
Config* config_copy(const Config& config);

// The reason for a failed config_read, in words, for messages of the form
// "configuration file PATH: REASON".
void config_error_text(int result, const ConfigProblem& problem, char* out, size_t size);

}  // namespace vexa
