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

// The keys, in the order of the paths in Config.
enum : size_t { key_spool_dir, key_opt_in_file, key_count };
constexpr const char* keys[key_count] = {"spool_dir", "opt_in_file"};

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

// A value found in the file, not yet applied.
struct Found {
  const char* value;
  size_t length;
};

// Reads one line into found (indexed like keys; value null until the key is
// met); null when accepted, else what is wrong.
const char* read_line(const char* begin, const char* end, Found* found) {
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
    if (strlen(keys[k]) != key_len || memcmp(keys[k], begin, key_len) != 0) continue;
    if (found[k].value) return what_repeated;
    found[k] = {value, value_len};
    return nullptr;
  }
  return what_not_setting;
}

// Stores both paths; either may lie in config->paths already. The opt-in
// path moves first, to behind where the spool path will end, so that
// neither overwrites the other before it is copied.
void store_paths(Config* config, Found spool_dir, Found opt_in_file) {
  const size_t opt_in_at = spool_dir.length + 1;
  memmove(config->paths + opt_in_at, opt_in_file.value, opt_in_file.length);
  config->paths[opt_in_at + opt_in_file.length] = '\0';
  memmove(config->paths, spool_dir.value, spool_dir.length);
  config->paths[spool_dir.length] = '\0';
  config->opt_in_at = opt_in_at;
}

Found found_string(const char* s) {
  return {s, strlen(s)};
}

// Sets the values the whole file gave; the others stay as they were.
void apply_found(Config* config, const Found* found) {
  const Found* spool = &found[key_spool_dir];
  const Found* opt_in = &found[key_opt_in_file];
  store_paths(config, spool->value ? *spool : found_string(config_spool_dir(*config)),
              opt_in->value ? *opt_in : found_string(config_opt_in_file(*config)));
}

}  // namespace

void config_defaults(Config* config) {
  config_set_paths(config, default_spool_dir, default_opt_in_file);
}

void config_set_paths(Config* config, const char* spool_dir, const char* opt_in_file) {
  store_paths(config, found_string(spool_dir), found_string(opt_in_file));
}

int config_apply_file(Config* config, const char* path, ConfigProblem* problem) {
  if (problem) *problem = {0, nullptr};
  if (!config || !path) return -EINVAL;
  // A usual file is a few lines and is read on the stack; a larger one is
  // read again, whole, into room for the largest accepted.
  char small[1024];
  char* text = small;
  ssize_t len = read_small_file(AT_FDCWD, path, small, sizeof small, false);
  if (len == -EFBIG) {
    text = static_cast<char*>(malloc(max_config_size + 1));
    if (!text) return -ENOMEM;
    len = read_small_file(AT_FDCWD, path, text, max_config_size + 1, false);
  }
  int result = 0;
  if (len < 0) {
    result = static_cast<int>(len);
  } else {
    Found found[key_count] = {};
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
                             : read_line(p, line_end, found);
      if (what) {
        if (problem) *problem = {line, what};
        result = -EINVAL;
        break;
      }
      p = nl ? nl + 1 : end;
    }
    if (result == 0) apply_found(config, found);
  }
  if (text != small) free(text);
  return result;
}

void config_error_text(int result, const ConfigProblem& problem, char* out, size_t size) {
  if (result == -EINVAL && problem.what)
    snprintf(out, size, "line %u %s", problem.line, problem.what);
  else
    snprintf(out, size, "%s", file_error_text(result));
}

}  // namespace vexa
