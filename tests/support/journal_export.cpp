/*
 * Parses journalctl's export text into entries of named fields in one forward pass, with pos
 * always at the start of the next unread line; field_of looks up one field in a parsed entry.
 */
#include "journal_export.h"

#include <stdint.h>

namespace suite {

bool parse_journal_export(const std::string& text, std::vector<ExportEntry>* out,
                          std::string* error) {
  // out is cleared first, so after a failure it holds just the entries completed before the error.
  out->clear();
  ExportEntry entry;
  size_t pos = 0;
  // The reported offset is the value pos has when the error is found.
  auto fail = [&](const std::string& what) {
    *error = what + " at offset " + std::to_string(pos);
    return false;
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return fail("line without its end");
    if (nl == pos) {  // the empty line that ends an entry
      if (entry.empty()) return fail("empty entry");
      out->push_back(std::move(entry));
      entry.clear();
      pos = nl + 1;
      continue;
    }
    std::string line = text.substr(pos, nl - pos);
    size_t eq = line.find('=');
    ExportField f;
    if (eq != std::string::npos) {
      f.name = line.substr(0, eq);
      f.value = line.substr(eq + 1);
      pos = nl + 1;
    } else {
      f.name = line;
      f.binary = true;
      pos = nl + 1;
      // In the binary form "NAME\n" is followed by eight bytes of little-endian length; the loop
      // reads them from last to first, so bytes 05 00 00 00 00 00 00 00 give a length of 5.
      if (text.size() - pos < 8) return fail("length cut short");
      uint64_t length = 0;
      for (size_t i = 8; i-- > 0;) length = length << 8 | static_cast<unsigned char>(text[pos + i]);
      pos += 8;
      // length is compared with the bytes left rather than added to pos, so a huge length cannot
      // overflow; one more byte must remain for the closing line feed, which keeps text[pos] below
      // in range.
      if (length > text.size() - pos || text.size() - pos - length < 1)
        return fail("binary value cut short");
      f.value = text.substr(pos, length);
      pos += length;
      if (text[pos] != '\n') return fail("binary value without its line end");
      ++pos;
    }
    if (f.name.empty()) return fail("field without a name");
    entry.push_back(std::move(f));
  }
  if (!entry.empty()) return fail("text ends inside an entry");
  return true;
}

const std::string* field_of(const ExportEntry& entry, const std::string& name) {
  // A linear scan, so with duplicate names the first field wins.
  for (const ExportField& f : entry)
    if (f.name == name) return &f.value;
  return nullptr;
}

}  // namespace suite
