// What the DLT clients under test put into the private log, in a form that
// compares whole: the daemon's own messages and control traffic left out.
#pragma once

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "private_log.h"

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

inline std::vector<Seen> client_messages(const std::vector<suite::LogMessage>& all) {
  std::vector<Seen> out;
  for (const auto& m : all)
    if (m.type == "log" && m.apid != "DLTD")
      out.push_back({m.apid, m.ctid, m.level, m.text, m.session_id});
  return out;
}

// The log once, for every marker, a message containing it has been recorded
// (or after `patience`, for the test to fail on). A loaded machine may leave
// the daemon behind the clients; a notice that the daemon writes after a
// client's last message proves that it has caught up.
inline std::vector<suite::LogMessage> log_with(
    suite::PrivateLog& daemon, const std::vector<std::string>& markers,
    std::chrono::seconds patience = std::chrono::seconds(30)) {
  return daemon.messages_with(markers, patience);
}

// The daemon's notice of an application's unregistration: it follows every
// message that the application sent.
inline std::string unregistered(const std::string& apid) {
  return "Unregistered ApID '" + apid + "'";
}

inline std::vector<Seen> sorted(std::vector<Seen> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace dltfork
