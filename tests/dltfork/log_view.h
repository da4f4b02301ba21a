// What the DLT clients under test put into the private log, in a form that
// compares whole: the daemon's own messages and control traffic left out.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dlt_harness.h"

namespace dltfork {

struct Seen {
  std::string apid, ctid, level, text;
  long session_id = -1;

  auto key() const { return std::tie(apid, ctid, level, text, session_id); }
  bool operator==(const Seen& o) const { return key() == o.key(); }
  bool operator<(const Seen& o) const { return key() < o.key(); }
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.apid << "/" << s.ctid << " " << s.level << " [" << s.text << "] session "
            << s.session_id;
}

inline std::vector<Seen> client_messages(const std::vector<dlttest::LogMessage>& all) {
  std::vector<Seen> out;
  for (const auto& m : all)
    if (m.type == "log" && m.apid != "DLTD")
      out.push_back({m.apid, m.ctid, m.level, m.text, m.session_id});
  return out;
}

inline std::vector<Seen> sorted(std::vector<Seen> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace dltfork
