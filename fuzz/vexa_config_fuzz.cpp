// libvexa's configuration parser on arbitrary file contents, against a
// reading of the file format written separately from the parser:
// "key = value" lines split at line feeds; blanks (space, tab, carriage
// return) around key and value ignored; empty lines and lines whose first
// non-blank character is '#' skipped; the keys spool_dir, opt_in_file,
// upload_ca_file, upload_cert and upload_key, each taking an absolute path,
// upload_url, taking any value, spool_max_size, taking decimal digits with
// an optional K, M, G or T (powers of 1024), and record_max_age, taking
// decimal digits with an optional s, m, h or d (1, 60, 3600, 86400 seconds),
// each amount at most 2^64 - 1; every value shorter than 4096 bytes,
// without control characters or '#'; a key given twice refuses its second
// line; a NUL byte anywhere refuses its line; a file is taken whole or not
// at all, and the keys it names override the earlier settings, the others
// stay.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "fuzz_check.h"

namespace {

enum class Takes { anything, path, size, duration };

// The keys besides the two paths the library uses, and what each takes.
struct OtherKey {
  const char* name;
  Takes takes;
};
constexpr OtherKey other_keys[] = {
    {"upload_url", Takes::anything}, {"upload_ca_file", Takes::path},
    {"upload_cert", Takes::path},    {"upload_key", Takes::path},
    {"spool_max_size", Takes::size}, {"record_max_age", Takes::duration},
};

// Whether the decimal text a is at most the decimal text b (digits only).
bool decimal_at_most(std::string a, std::string b) {
  a.erase(0, a.find_first_not_of('0') == std::string::npos ? a.size() : a.find_first_not_of('0'));
  b.erase(0, b.find_first_not_of('0') == std::string::npos ? b.size() : b.find_first_not_of('0'));
  return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

// Digits, then at most one of the suffixes, for an amount that stays within
// 64 bits once multiplied out.
bool amount_ok(const std::string& value, const char* suffixes, const uint64_t* factors) {
  std::string digits = value;
  uint64_t factor = 1;
  if (const char* at = digits.empty() ? nullptr : strchr(suffixes, digits.back());
      at && digits.back() != '\0') {
    factor = factors[at - suffixes];
    digits.pop_back();
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  return decimal_at_most(digits, std::to_string(UINT64_MAX / factor));
}

bool value_ok(Takes takes, const std::string& value) {
  static constexpr uint64_t size_factors[] = {1024, 1024 * 1024, 1024 * 1024 * 1024,
                                              1024ULL * 1024 * 1024 * 1024};
  static constexpr uint64_t duration_factors[] = {1, 60, 60 * 60, 24 * 60 * 60};
  switch (takes) {
    case Takes::anything:
      return true;
    case Takes::path:
      return value[0] == '/';
    case Takes::size:
      return amount_ok(value, "KMGT", size_factors);
    case Takes::duration:
      return amount_ok(value, "smhd", duration_factors);
  }
  return false;
}

struct Expected {
  bool accepted = true;
  bool seen_spool = false, seen_opt_in = false;
  bool seen_other[sizeof other_keys / sizeof other_keys[0]] = {};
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
  if (value.empty() || value.size() >= vexa::value_capacity) return false;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '#') return false;
  }
  for (size_t k = 0; k < sizeof other_keys / sizeof other_keys[0]; ++k) {
    if (key != other_keys[k].name) continue;
    if (x->seen_other[k] || !value_ok(other_keys[k].takes, value)) return false;
    x->seen_other[k] = true;
    return true;
  }
  if (value[0] != '/') return false;
  if (key == "spool_dir" && !x->seen_spool) {
    x->spool_dir = value;
    x->seen_spool = true;
  } else if (key == "opt_in_file" && !x->seen_opt_in) {
    x->opt_in_file = value;
    x->seen_opt_in = true;
  } else {
    return false;
  }
  return true;
}

Expected expected_for(const std::string& text, const vexa::Config& before) {
  Expected x;
  x.spool_dir = vexa::config_spool_dir(before);
  x.opt_in_file = vexa::config_opt_in_file(before);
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

char input_path[] = "/tmp/vexa-config-fuzz.XXXXXX";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A real file: the parser refuses links, which /proc/self/fd entries are.
  static int fd = [] {
    int f = mkstemp(input_path);
    atexit([] { unlink(input_path); });
    return f;
  }();
  const char* path = input_path;
  FUZZ_CHECK(fd >= 0, "mkstemp failed");
  FUZZ_CHECK(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
             "write of the input file failed");

  // Earlier settings, under the file's.
  static const vexa::Config* before = [] {
    char path_before[] = "/tmp/vexa-config-fuzz-before.XXXXXX";
    const int f = mkstemp(path_before);
    static constexpr char text[] = "spool_dir = /earlier/spool\n";
    vexa::Config* file = nullptr;
    const bool written = f >= 0 && write(f, text, sizeof text - 1) == sizeof text - 1;
    if (f >= 0) close(f);
    const int r = written ? vexa::config_read(path_before, &file, nullptr) : -1;
    unlink(path_before);
    FUZZ_CHECK(r == 0, "the earlier settings were refused: %d", r);
    vexa::Config* merged = vexa::config_merge(nullptr, file);
    free(file);
    return merged;
  }();
  FUZZ_CHECK(before, "no memory for the earlier settings");

  vexa::Config* file = nullptr;
  vexa::ConfigProblem problem = {12345, nullptr};
  const int r = vexa::config_read(path, &file, &problem);
  const unsigned bad_line = problem.line;

  const Expected x = expected_for(text, *before);
  FUZZ_CHECK((r == 0) == x.accepted, "result %d, expected %s", r,
             x.accepted ? "accepted" : "refused");
  if (!x.accepted) {
    FUZZ_CHECK(r == -EINVAL, "refusal %d, expected -EINVAL", r);
    FUZZ_CHECK(bad_line == x.bad_line, "bad line %u, expected %u", bad_line, x.bad_line);
    FUZZ_CHECK(file == nullptr, "a refused file gave settings");
    return 0;
  }
  FUZZ_CHECK(bad_line == 0, "bad line %u on success", bad_line);
  vexa::Config* config = vexa::config_merge(before, file);
  FUZZ_CHECK(config, "no memory for the settings");
  const char* spool_dir = vexa::config_spool_dir(*config);
  const char* opt_in_file = vexa::config_opt_in_file(*config);
  FUZZ_CHECK(x.spool_dir == spool_dir, "spool_dir \"%s\", expected \"%s\"", spool_dir,
             x.spool_dir.c_str());
  FUZZ_CHECK(x.opt_in_file == opt_in_file, "opt_in_file \"%s\", expected \"%s\"", opt_in_file,
             x.opt_in_file.c_str());
  free(config);
  free(file);
  return 0;
}
