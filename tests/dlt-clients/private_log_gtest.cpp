// The private DLT log as the tests use it: problems become test failures.
#include <gtest/gtest.h>

#include "private_log.h"

namespace suite {

PrivateLog::PrivateLog() : PrivateLog(std::string()) {}

PrivateLog::PrivateLog(const std::string& extra_config)
    : PrivateLog([](const std::string& e) { ADD_FAILURE() << "private DLT daemon: " << e; },
                 [] { return ::testing::Test::HasFailure(); }, extra_config) {}

}  // namespace suite
