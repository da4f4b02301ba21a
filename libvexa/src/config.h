// The library's settings and the "key = value" file that changes them.
//
// File format: one setting per line, "key = value", blanks around the key
// and the value ignored; lines that are empty or whose first non-blank
// character is '#' are skipped. Known keys: spool_dir, opt_in_file; both take
// an absolute path. A file is taken whole or not at all.
#pragma once

#include <stddef.h>

namespace vexa {

constexpr size_t path_capacity = 4096;

struct Config {
  char spool_dir[path_capacity];
  char opt_in_file[path_capacity];
};

inline constexpr const char default_config_file[] = "/etc/vexa/vexa.conf";
inline constexpr const char default_spool_dir[] = "/var/spool/vexa";
inline constexpr const char default_opt_in_file[] = "/etc/vexa/opt-in";

// Fills the built-in settings.
void config_defaults(Config* config);

// Applies the file at path on top of *config. 0 when the file was readable
// and every line was accepted; otherwise a negated errno value (-EINVAL for
// a refused line, whose 1-based number goes to *bad_line) and *config is
// left exactly as it was. bad_line may be null.
int config_apply_file(Config* config, const char* path, unsigned* bad_line);

}  // namespace vexa
