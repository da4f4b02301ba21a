/*
 * Turns libdlt's file-transfer messages in a recorded log back into Transfer records and judges a
 * run against them. transfers_in groups FLST headers, FLDA packages and FLFI ends by serial, in
 * log order. transfer_of picks one path's transfer, and arrived_whole and promise_kept compare it
 * with the bytes that were sent.
 */
#include "file_transfer_log.h"

#include <map>
#include <sstream>

namespace suite {

// "FLST serial path size date... packages buffersize FLST",
// "FLDA serial n xx'xx'... FLDA", "FLFI serial FLFI"
std::vector<Transfer> transfers_in(const std::vector<LogMessage>& log) {
  std::vector<Transfer> out;
  std::map<std::string, size_t> by_serial;
  for (const auto& m : log) {
    const auto w = words(m.text);
    // Every transfer message starts and ends with the same tag; other messages are skipped.
    if (w.size() < 3 || w.front() != w.back()) continue;
    if (w[0] == "FLST" && w.size() >= 7) {
      // A repeated serial now points at the newer header, so later packages go to it.
      by_serial[w[1]] = out.size();
      Transfer t;
      t.start = &m;
      t.path = w[2];
      t.size = std::stol(w[3]);
      // Counted from the end because the date between size and packages can span several words.
      t.packages = std::stol(w[w.size() - 3]);
      t.buffer_size = std::stol(w[w.size() - 2]);
      out.push_back(t);
      continue;
    }
    // Packages or ends whose serial had no earlier header are dropped.
    auto it = by_serial.find(w[1]);
    if (it == by_serial.end()) continue;
    Transfer& t = out[it->second];
    if (w[0] == "FLDA" && w.size() == 5) {
      t.package_numbers.push_back(std::stol(w[2]));
      std::istringstream hex(w[3]);
      for (std::string byte; std::getline(hex, byte, '\'');) {
        // A malformed byte is noted in problem, which arrived_whole reports first.
        if (byte.size() != 2) t.problem = "bad byte '" + byte + "'";
        t.data.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
      }
    } else if (w[0] == "FLFI") {
      t.finished = true;
    }
  }
  return out;
}

Transfer transfer_of(const std::vector<LogMessage>& log, const std::string& path) {
  Transfer found;
  for (const auto& t : transfers_in(log))
    if (t.path == path) found = t;
  return found;
}

::testing::AssertionResult arrived_whole(const Transfer& t, const std::string& content) {
  if (t.start == nullptr) return ::testing::AssertionFailure() << "no FLST header in the log";
  if (!t.problem.empty()) return ::testing::AssertionFailure() << t.problem;
  if (!t.finished) return ::testing::AssertionFailure() << "no FLFI end message";
  if (t.data != content)
    return ::testing::AssertionFailure()
           << "rebuilt " << t.data.size() << " bytes differ from the " << content.size() << " sent";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult promise_kept(int status, bool file_kept, const Transfer& t,
                                        const std::string& content) {
  // A failed run that kept its file always passes; status 0 or a deleted file needs the whole file
  // in the log.
  if (status != 0 && file_kept) return ::testing::AssertionSuccess();
  const ::testing::AssertionResult whole = arrived_whole(t, content);
  if (whole) return whole;
  return ::testing::AssertionFailure()
         << (status == 0 ? "status 0" : "the file deleted") << ", yet " << whole.message();
}

}  // namespace suite
