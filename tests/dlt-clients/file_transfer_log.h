// File transfers as libdlt logs them, read back from a recorded log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "private_log.h"

namespace suite {

// One file as the log tells it: the FLST header, the FLDA packages in
// order, and whether FLFI closed it. `start` points into the log read.
struct Transfer {
  const LogMessage* start = nullptr;
  std::string path;
  long size = -1;
  long packages = -1;
  long buffer_size = -1;
  std::string data;
  std::vector<long> package_numbers;
  bool finished = false;
  std::string problem;
};

// Every transfer in `log`, in the order their FLST headers appear.
std::vector<Transfer> transfers_in(const std::vector<LogMessage>& log);

// The last transfer of `path` in `log`; its `start` is null when there is none.
Transfer transfer_of(const std::vector<LogMessage>& log, const std::string& path);

// Success when `t` was logged from its header to its end and its packages
// rebuild exactly `content`.
::testing::AssertionResult arrived_whole(const Transfer& t, const std::string& content);

// What the end of a run promises: exit status 0, and a file that is gone,
// each only when `t` rebuilds the whole of `content` from the log.
::testing::AssertionResult promise_kept(int status, bool file_kept, const Transfer& t,
                                        const std::string& content);

}  // namespace suite
