// Reading back what vexa-record-gen left in a spool directory.
#pragma once

#include <string>
#include <vector>

namespace suite {

struct SpoolRecord {
  std::vector<std::string> values;  // the 15 header values, keys checked
  std::string body;
};

// Splits a record file into its header values and body; false when the
// file is not a complete record (a header line missing, out of order or
// without its key).
bool parse_record(const std::string& text, SpoolRecord* record);

enum : int { header_classification = 1, header_severity = 2, header_event_id = 4 };

// Names in a directory, hidden ones included, sorted.
std::vector<std::string> entries_of(const std::string& dir);

// A spool for vexa-record-gen: a directory with a configuration naming the
// spool directory (which may lie elsewhere) and an opt-in file that exists.
struct SpoolSetup {
  std::string config;
  std::string spool;
};
SpoolSetup make_spool_setup(const std::string& dir, const std::string& spool_dir);

}  // namespace suite
