// A reader of the Journal Export Format, written from the format's
// description and nothing else: entries are runs of fields ended by an empty
// line; a field is "NAME=VALUE\n", or "NAME\n", a 64-bit little-endian
// length, that many bytes and "\n". Used to read back what a collector
// kept (journalctl -o export) and to check the formatter under fuzzing.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace suite {

struct ExportField {
  std::string name;
  std::string value;
  bool binary = false;  // sent in the length-prefixed form
};
using ExportEntry = std::vector<ExportField>;

// Parses a whole text. True with the entries; false with what is wrong and
// where in *error (a text that ends inside an entry is an error too).
bool parse_journal_export(const std::string& text, std::vector<ExportEntry>* out,
                          std::string* error);

// The value of the first field of that name, or null.
const std::string* field_of(const ExportEntry& entry, const std::string& name);

}  // namespace suite
