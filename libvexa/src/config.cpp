#include "config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sysio.h"

namespace vexa {
namespace {

constexpr size_t max_config_size = 64 * 1024;

struct KeyEntry {
  const char* name;
  char (Config::*field)[path_capacity];
};

constexpr KeyEntry keys[] = {
    {"spool_dir", &Config::spool_dir},
    {"opt_in_file", &Config::opt_in_file},
};
constexpr size_t key_count = sizeof keys / sizeof keys[0];

constexpr char what_not_setting[] = "is not a valid setting";
constexpr char what_repeated[] = "repeats a setting given before";
constexpr char what_hash[] = "has '#' in its value (comments take a line of their own)";
constexpr char what_nul[] = "holds a NUL byte";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Trims blanks at both ends of [*begin, *end).
void trim(const char** begin, const char** end) {
  while (*begin < *end && is_blank(**begin)) ++*begin;
  while (*end > *begin && is_blank((*end)[-1])) --*end;
}

bool has_control(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Applies one line to *config; null when accepted, else what is wrong.
// seen marks the keys met so far.
const char* apply_line(Config* config, const char* begin, const char* end, bool* seen) {
  trim(&begin, &end);
  if (begin == end || *begin == '#') return nullptr;
  const char* eq = static_cast<const char*>(memchr(begin, '=', static_cast<size_t>(end - begin)));
  if (!eq) return what_not_setting;
  const char* key_end = eq;
  const char* value = eq + 1;
  const char* value_end = end;
  trim(&begin, &key_end);
  trim(&value, &value_end);
  size_t key_len = static_cast<size_t>(key_end - begin);
  size_t value_len = static_cast<size_t>(value_end - value);
  if (memchr(value, '#', value_len)) return what_hash;
  // Settings are absolute paths: a relative one would depend on the caller's
  // working directory.
  if (value_len == 0 || value_len >= path_capacity || *value != '/') return what_not_setting;
  if (has_control(value, value_end)) return what_not_setting;
  for (size_t k = 0; k < key_count; ++k) {
    if (strlen(keys[k].name) != key_len || memcmp(keys[k].name, begin, key_len) != 0) continue;
    if (seen[k]) return what_repeated;
    seen[k] = true;
    char* dest = config->*keys[k].field;
    memcpy(dest, value, value_len);
    dest[value_len] = '\0';
    return nullptr;
  }
  return what_not_setting;
}

}  // namespace

void config_defaults(Config* config) {
  memset(config, 0, sizeof *config);
  memcpy(config->spool_dir, default_spool_dir, sizeof default_spool_dir);
  memcpy(config->opt_in_file, default_opt_in_file, sizeof default_opt_in_file);
}

int config_apply_file(Config* config, const char* path, ConfigProblem* problem) {
  if (problem) *problem = {0, nullptr};
  if (!config || !path) return -EINVAL;
  char* text = static_cast<char*>(malloc(max_config_size + 1));
  Config* staged = static_cast<Config*>(malloc(sizeof(Config)));
  if (!text || !staged) {
    free(text);
    free(staged);
    return -ENOMEM;
  }
  int result = 0;
  ssize_t len = read_small_file(AT_FDCWD, path, text, max_config_size + 1, false);
  if (len < 0) {
    result = static_cast<int>(len);
  } else {
    memcpy(staged, config, sizeof *staged);
    bool seen[key_count] = {};
    const char* p = text;
    const char* end = text + len;
    unsigned line = 0;
    while (p < end) {
      ++line;
      const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* line_end = nl ? nl : end;
      // A NUL byte is refused outright: C strings would silently cut the
      // line short there.
      const char* what = memchr(p, '\0', static_cast<size_t>(line_end - p))
                             ? what_nul
                             : apply_line(staged, p, line_end, seen);
      if (what) {
        if (problem) *problem = {line, what};
        result = -EINVAL;
        break;
      }
      p = nl ? nl + 1 : end;
    }
    if (result == 0) memcpy(config, staged, sizeof *config);
  }
  free(text);
  free(staged);
  return result;
}

void config_error_text(int result, const ConfigProblem& problem, char* out, size_t size) {
  if (result == -EINVAL && problem.what)
    snprintf(out, size, "line %u %s", problem.line, problem.what);
  else
    snprintf(out, size, "%s", file_error_text(result));
}

}  // namespace vexa
