// libvexa's configuration parser on arbitrary file contents, against a
// reading of the file format written separately from the parser:
// "key = value" lines split at line feeds; blanks (space, tab, carriage
// return) around key and value ignored; empty lines and lines whose first
// non-blank character is '#' skipped; the keys spool_dir and opt_in_file,
// each taking an absolute path shorter than 4096 bytes without control
// characters; a NUL byte anywhere refuses its line; a file is taken whole
// (later lines override earlier ones) or not at all.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "fuzz_check.h"

namespace {

struct Expected {
  bool accepted = true;
  unsigned bad_line = 0;
  std::string spool_dir, opt_in_file;
};

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool line_ok(const std::string& raw, Expected* x) {
  if (raw.find('\0') != std::string::npos) return false;
  const std::string line = trimmed(raw);
  if (line.empty() || line[0] == '#') return true;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = trimmed(line.substr(0, eq));
  const std::string value = trimmed(line.substr(eq + 1));
  if (value.empty() || value.size() >= vexa::path_capacity || value[0] != '/') return false;
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return false;
  if (key == "spool_dir")
    x->spool_dir = value;
  else if (key == "opt_in_file")
    x->opt_in_file = value;
  else
    return false;
  return true;
}

Expected expected_for(const std::string& text, const vexa::Config& before) {
  Expected x;
  x.spool_dir = before.spool_dir;
  x.opt_in_file = before.opt_in_file;
  size_t start = 0;
  unsigned number = 0;
  while (start < text.size()) {
    ++number;
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    if (!line_ok(text.substr(start, nl - start), &x)) {
      x.accepted = false;
      x.bad_line = number;
      return x;
    }
    start = nl + 1;
  }
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int fd = memfd_create("vexa-config", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create failed");
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size), "memfd write failed");
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

  // Earlier settings that a refused file must leave exactly as they were.
  static vexa::Config config, before;
  vexa::config_defaults(&config);
  strcpy(config.spool_dir, "/earlier/spool");
  memcpy(&before, &config, sizeof before);

  unsigned bad_line = 12345;
  const int r = vexa::config_apply_file(&config, path, &bad_line);
  close(fd);

  const Expected x = expected_for(text, before);
  FUZZ_CHECK((r == 0) == x.accepted, "result %d, expected %s", r,
             x.accepted ? "accepted" : "refused");
  if (!x.accepted) {
    FUZZ_CHECK(r == -EINVAL, "refusal %d, expected -EINVAL", r);
    FUZZ_CHECK(bad_line == x.bad_line, "bad line %u, expected %u", bad_line, x.bad_line);
    FUZZ_CHECK(memcmp(&config, &before, sizeof config) == 0, "a refused file changed the settings");
    return 0;
  }
  FUZZ_CHECK(bad_line == 0, "bad line %u on success", bad_line);
  FUZZ_CHECK(x.spool_dir == config.spool_dir, "spool_dir \"%s\", expected \"%s\"", config.spool_dir,
             x.spool_dir.c_str());
  FUZZ_CHECK(x.opt_in_file == config.opt_in_file, "opt_in_file \"%s\", expected \"%s\"",
             config.opt_in_file, x.opt_in_file.c_str());
  return 0;
}
