// The library's settings and the "key = value" file that changes them.
//
// File format: one setting per line, "key = value", blanks around the key
// and the value ignored; lines that are empty or whose first non-blank
// character is '#' are skipped. Known keys: spool_dir, opt_in_file; both take
// an absolute path, which may not hold '#' (so that a note after a value is
// refused, not taken into the path). Each key may appear once. A file is
// taken whole or not at all. The file must be a regular file, not a link.
#pragma once

#include <stddef.h>

namespace vexa {

constexpr size_t path_capacity = 4096;

// The two paths are kept one after the other in one buffer, spool
// directory first, so that a process touches the head of it only (every
// page a short-lived sender touches for the first time costs it a fault).
// Read them through config_spool_dir and config_opt_in_file.
struct Config {
  size_t opt_in_at;  // where opt_in_file starts in paths
  char paths[2 * path_capacity];
};

inline const char* config_spool_dir(const Config& config) {
  return config.paths;
}
inline const char* config_opt_in_file(const Config& config) {
  return config.paths + config.opt_in_at;
}

// Sets both paths, each shorter than path_capacity; either may point into
// *config itself.
void config_set_paths(Config* config, const char* spool_dir, const char* opt_in_file);

inline constexpr const char default_config_file[] = "/etc/vexa/vexa.conf";
inline constexpr const char default_spool_dir[] = "/var/spool/vexa";
inline constexpr const char default_opt_in_file[] = "/etc/vexa/opt-in";

// What was wrong with a refused file: the 1-based number of the first bad
// line and what is wrong with it.
struct ConfigProblem {
  unsigned line;
  const char* what;
};

// Fills the built-in settings.
void config_defaults(Config* config);

// Applies the file at path on top of *config. 0 when the file was readable
// and every line was accepted; otherwise a negated errno value (-EINVAL for
// a refused line, described in *problem) and *config is left exactly as it
// was. problem may be null.
int config_apply_file(Config* config, const char* path, ConfigProblem* problem);

// The reason for a failed config_apply_file, in words, for messages of the
// form "configuration file PATH: REASON".
void config_error_text(int result, const ConfigProblem& problem, char* out, size_t size);

}  // namespace vexa
