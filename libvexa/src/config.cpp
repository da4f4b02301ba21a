#include "config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "amount.h"
#include "sysio.h"

namespace vexa {
namespace {

constexpr size_t max_config_size = 64 * 1024;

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

// A value found in the file: where it is, or null until its key is met.
struct Found {
  const char* value;
  size_t length;
};

// Reads one line into found (indexed like config_keys); null when
// accepted, else what is wrong.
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
  const size_t key_len = static_cast<size_t>(key_end - begin);
  const size_t value_len = static_cast<size_t>(value_end - value);
  if (memchr(value, '#', value_len)) return what_hash;
  if (value_len == 0 || value_len >= value_capacity || has_control(value, value_end))
    return what_not_setting;
  for (size_t k = 0; k < config_key_count; ++k) {
    const ConfigKey& key = config_keys[k];
    if (strlen(key.name) != key_len || memcmp(key.name, begin, key_len) != 0) continue;
    if (found[k].value) return what_repeated;
    if (const char* what = key.check ? key.check(value, value_len) : nullptr) return what;
    found[k] = {value, value_len};
    return nullptr;
  }
  return what_not_setting;
}

// Checks every line of text; 0 with the values in found, or -EINVAL with
// the first bad line in *problem.
int parse(const char* text, size_t length, Found* found, ConfigProblem* problem) {
  const char* p = text;
  const char* const end = text + length;
  for (unsigned line = 1; p < end; ++line) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = nl ? nl : end;
    // A NUL byte is refused outright: C strings would silently cut the
    // line short there.
    const char* what = memchr(p, '\0', static_cast<size_t>(line_end - p))
                           ? what_nul
                           : read_line(p, line_end, found);
    if (what) {
      *problem = {line, what};
      return -EINVAL;
    }
    p = nl ? nl + 1 : end;
  }
  return 0;
}

// A block holding the values, each Found or null (unset).
Config* build(const Found* values) {
  size_t size = sizeof(Config);
  for (size_t k = 0; k < config_key_count; ++k)
    if (values[k].value) size += values[k].length + 1;
  Config* config = static_cast<Config*>(malloc(size));
  if (!config) return nullptr;
  config->size = size;
  char* const block = reinterpret_cast<char*>(config);
  size_t at = sizeof(Config);
  for (size_t k = 0; k < config_key_count; ++k) {
    if (!values[k].value) {
      config->at[k] = 0;
      continue;
    }
    config->at[k] = static_cast<unsigned>(at);
    memcpy(block + at, values[k].value, values[k].length);
    block[at + values[k].length] = '\0';
    at += values[k].length + 1;
  }
  return config;
}

// The file's text, read whole in one read of the size it has; a negated
// errno value, or the length with the text in *text (to be freed).
ssize_t read_text(const char* path, char** text) {
  const int fd = open_regular(AT_FDCWD, path, O_RDONLY);
  if (fd < 0) return fd;
  struct stat st;
  ssize_t result = fstat(fd, &st) == 0 ? 0 : -errno;
  if (result == 0 && st.st_size > static_cast<off_t>(max_config_size)) result = -EFBIG;
  char* buffer = nullptr;
  if (result == 0) {
    // One byte more, so that an empty file is an allocation like any other.
    buffer = static_cast<char*>(malloc(static_cast<size_t>(st.st_size) + 1));
    result = buffer ? read_full(fd, buffer, static_cast<size_t>(st.st_size)) : -ENOMEM;
  }
  close(fd);
  if (result < 0) {
    free(buffer);
    return result;
  }
  *text = buffer;
  return result;
}

}  // namespace

const char* check_absolute_path(const char* value, size_t length) {
  return length > 0 && value[0] == '/' ? nullptr : what_not_setting;
}

const char* check_size(const char* value, size_t length) {
  unsigned long long ignored;
  return parse_size(value, length, &ignored) == 0 ? nullptr : what_not_setting;
}

const char* check_duration(const char* value, size_t length) {
  unsigned long long ignored;
  return parse_duration(value, length, &ignored) == 0 ? nullptr : what_not_setting;
}

int config_read(const char* path, Config** file, ConfigProblem* problem) {
  ConfigProblem ignored;
  if (!problem) problem = &ignored;
  *problem = {0, nullptr};
  if (!path || !file) return -EINVAL;
  char* text = nullptr;
  const ssize_t length = read_text(path, &text);
  if (length < 0) return static_cast<int>(length);
  Found found[config_key_count] = {};
  int r = parse(text, static_cast<size_t>(length), found, problem);
  Config* built = r == 0 ? build(found) : nullptr;
  if (r == 0 && !built) r = -ENOMEM;
  free(text);
  if (built) *file = built;
  return r;
}

Config* config_merge(const Config* base, const Config* top) {
  Found values[config_key_count];
  for (size_t k = 0; k < config_key_count; ++k) {
    const char* value = top ? config_value(*top, k) : nullptr;
    if (!value) value = base ? config_value(*base, k) : config_keys[k].builtin;
    values[k] = {value, value ? strlen(value) : 0};
  }
  return build(values);
}

Config* config_copy(const Config& config) {
  Config* copy = static_cast<Config*>(malloc(config.size));
  if (copy) memcpy(copy, &config, config.size);
  return copy;
}

void config_error_text(int result, const ConfigProblem& problem, char* out, size_t size) {
  if (result == -EINVAL && problem.what)
    snprintf(out, size, "line %u %s", problem.line, problem.what);
  else
    snprintf(out, size, "%s", file_error_text(result));
}

}  // namespace vexa
