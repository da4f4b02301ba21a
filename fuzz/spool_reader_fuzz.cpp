// What vexactl reads from spool files that other users wrote: the record
// header parser and the escaping of what goes to a terminal, on arbitrary
// bytes. Checked against a plain reading of the format:
// - the header is the longest run of leading lines "KEY: VALUE\n" whose keys
//   follow the library's key table in order; values point into the input;
// - escaped output holds only printable ASCII (plus line feeds and tabs when
//   lines are kept), and undoing the escapes gives the input back.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "header_keys.h"
#include "record_text.h"

namespace {

// Reference: how many header lines the text starts with, in order.
int expected_lines(const std::string& text, size_t* body) {
  size_t pos = 0;
  int lines = 0;
  for (const char* key : vexa::header_keys) {
    const std::string prefix = std::string(key) + ": ";
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos || text.compare(pos, prefix.size(), prefix) != 0 ||
        nl < pos + prefix.size())
      break;
    ++lines;
    pos = nl + 1;
  }
  *body = pos;
  return lines;
}

std::string unescape(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    FUZZ_CHECK(i + 1 < in.size(), "escape cut short");
    if (in[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    FUZZ_CHECK(in[i + 1] == 'x' && i + 3 < in.size(), "unknown escape at %zu", i);
    out += static_cast<char>(std::stoi(in.substr(i + 2, 2), nullptr, 16));
    i += 3;
  }
  return out;
}

void check_escaping(const std::string& text, vexa::escape_mode mode) {
  std::vector<char> out(vexa::escaped_capacity(text.size()) + 1);
  const size_t n = vexa::escape_bytes(text.data(), text.size(), mode, out.data());
  FUZZ_CHECK(n <= vexa::escaped_capacity(text.size()), "escaped output overran: %zu", n);
  const std::string escaped(out.data(), n);
  const bool keep = mode == vexa::escape_mode::keep_lines;
  for (const char ch : escaped) {
    const auto c = static_cast<unsigned char>(ch);
    const bool allowed = (c >= 0x20 && c < 0x7f) || (keep && (c == '\n' || c == '\t'));
    FUZZ_CHECK(allowed, "byte 0x%02x reaches the terminal", c);
  }
  FUZZ_CHECK(unescape(escaped) == text, "escaping lost or changed bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vexa::RecordHead head;
  vexa::parse_record_head(text.data(), text.size(), &head);

  size_t body = 0;
  const int lines = expected_lines(text, &body);
  FUZZ_CHECK(head.lines == lines, "%d header lines read, expected %d", head.lines, lines);
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    if (i >= lines) {
      FUZZ_CHECK(head.value[i] == nullptr, "value %d set past the header", i);
      continue;
    }
    const char* v = head.value[i];
    FUZZ_CHECK(v >= text.data() && v + head.value_length[i] <= text.data() + text.size(),
               "value %d points outside the input", i);
    FUZZ_CHECK(memchr(v, '\n', head.value_length[i]) == nullptr && v[head.value_length[i]] == '\n',
               "value %d is not exactly the rest of its line", i);
  }
  if (lines == VX_HEADER_COUNT)
    FUZZ_CHECK(head.body_offset == body, "body at %zu, expected %zu", head.body_offset, body);

  check_escaping(text, vexa::escape_mode::keep_lines);
  check_escaping(text, vexa::escape_mode::one_line);
  return 0;
}
