/*
 * Reads a DLT log file with the dlt library into LogMessage values, and offers helpers to split
 * text into words and to filter messages by a text prefix. read_dlt_file opens and indexes the
 * whole file, then loads each message in turn, rendering its header and payload as text into one
 * shared buffer. On a failure it sets the optional error and returns the messages gathered so far.
 */
#include "dlt_file.h"

#include <dlt/dlt.h>

#include <sstream>

namespace suite {
namespace {

// IDs are fixed-width and NUL-padded, so trailing NULs are cut; an all-NUL ID gives npos + 1 = 0
// and so an empty string.
std::string id_text(const char* id) {
  std::string s(id, DLT_ID_SIZE);
  s.erase(s.find_last_not_of('\0') + 1);
  return s;
}

}  // namespace

std::vector<LogMessage> read_dlt_file(const std::string& path, std::string* error) {
  std::vector<LogMessage> out;
  DltFile file;
  if (dlt_file_init(&file, 0) < DLT_RETURN_OK) {
    if (error) *error = "dlt_file_init failed";
    return out;
  }
  if (dlt_file_open(&file, path.c_str(), 0) < DLT_RETURN_OK) {
    if (error) *error = "cannot open " + path;
    dlt_file_free(&file, 0);
    return out;
  }
  // Each read indexes one more message until the file ends, so file.counter then holds the message
  // count.
  while (dlt_file_read(&file, 0) >= DLT_RETURN_OK) {
  }
  std::vector<char> text(1 << 16);
  for (int i = 0; i < file.counter; ++i) {
    if (dlt_file_message(&file, i, 0) < DLT_RETURN_OK) {
      if (error) *error = "cannot load message " + std::to_string(i) + " of " + path;
      break;
    }
    DltMessage& msg = file.msg;
    LogMessage m;
    dlt_message_header(&msg, text.data(), text.size(), 0);
    const std::string header = text.data();
    // Clearing the buffer keeps the header text out of m.text when no payload is written.
    text[0] = '\0';
    dlt_message_payload(&msg, text.data(), text.size(), DLT_OUTPUT_ASCII, 0);
    m.text = text.data();
    m.raw_line = std::to_string(i) + " " + header + " [" + m.text + "]";

    const uint8_t htyp = msg.standardheader->htyp;
    m.ecu = id_text(DLT_IS_HTYP_WEID(htyp) ? msg.headerextra.ecu : msg.storageheader->ecu);
    if (DLT_IS_HTYP_WSID(htyp)) m.session_id = static_cast<long>(msg.headerextra.seid);
    if (DLT_IS_HTYP_UEH(htyp) && msg.extendedheader != nullptr) {
      m.apid = id_text(msg.extendedheader->apid);
      m.ctid = id_text(msg.extendedheader->ctid);
      // date time timestamp counter ecu apid ctid type subtype mode nargs
      const auto w = words(header);
      // Index 7 is the type and 8 the subtype, so at least 9 words are needed.
      if (w.size() >= 9) {
        m.type = w[7];
        m.level = w[8];
      }
    }
    out.push_back(std::move(m));
  }
  dlt_file_close(&file, 0);
  dlt_file_free(&file, 0);
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<LogMessage> with_text_prefix(const std::vector<LogMessage>& all,
                                         const std::string& prefix) {
  std::vector<LogMessage> out;
  // An empty prefix matches every message; a text shorter than the prefix never matches.
  for (const auto& m : all)
    if (m.text.compare(0, prefix.size(), prefix) == 0) out.push_back(m);
  return out;
}

}  // namespace suite
