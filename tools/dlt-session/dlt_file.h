// The messages of a DLT file as dlt-receive -o writes it, read the way
// dlt-convert -a prints them.
#pragma once

#include <string>
#include <vector>

namespace suite {

struct LogMessage {
  std::string ecu, apid, ctid;
  std::string type;      // e.g. "log", "control"
  std::string level;     // e.g. "warn", "info"
  std::string text;      // the payload as dlt-convert -a prints it
  long session_id = -1;  // sender's session id (libdlt puts the pid there) if present
  std::string raw_line;  // the whole dlt-convert line
};

// Parses a DLT file; "" in `error` on success.
std::vector<LogMessage> read_dlt_file(const std::string& path, std::string* error = nullptr);

// The blank-separated words of a text.
std::vector<std::string> words(const std::string& text);

// Messages whose payload text begins with `prefix`, in log order.
std::vector<LogMessage> with_text_prefix(const std::vector<LogMessage>& all,
                                         const std::string& prefix);

}  // namespace suite
