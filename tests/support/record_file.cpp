/*
 * Reads back the record files a spool holds and prepares spools: parse_record matches header lines
 * against vexa::header_keys in order, entries_of lists a directory, and make_spool_setup writes a
 * configuration and an opt-in file.
 */
#include "record_file.h"

#include <dirent.h>

#include <algorithm>

#include "process.h"
#include "header_keys.h"

namespace suite {

bool parse_record(const std::string& text, SpoolRecord* record) {
  record->values.clear();
  size_t pos = 0;
  // Each key must begin the next line as "KEY: ", and the rest of that line is its value; a line
  // out of order or a text ending early fails.
  for (const char* key : vexa::header_keys) {
    const std::string prefix = std::string(key) + ": ";
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos || text.compare(pos, prefix.size(), prefix) != 0) return false;
    record->values.push_back(text.substr(pos + prefix.size(), nl - pos - prefix.size()));
    pos = nl + 1;
  }
  // Whatever follows the last header line, possibly nothing, is the body.
  record->body = text.substr(pos);
  return true;
}

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir returns names in no set order; sorting makes results comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

SpoolSetup make_spool_setup(const std::string& dir, const std::string& spool_dir) {
  SpoolSetup s;
  s.spool = spool_dir;
  s.config = dir + "/vexa.conf";
  suite::write_file(dir + "/opt-in", "");
  // The configuration names the spool directory and the opt-in file created just above.
  suite::write_file(s.config, "spool_dir = " + spool_dir + "\nopt_in_file = " + dir + "/opt-in\n");
  return s;
}

}  // namespace suite
