// The private DLT log as the tests use it: problems become test failures.
#include <gtest/gtest.h>

#include "dlt_harness.h"

namespace dlttest {

PrivateDaemon::PrivateDaemon()
    : PrivateDaemon([](const std::string& e) { ADD_FAILURE() << "private DLT daemon: " << e; },
                    [] { return ::testing::Test::HasFailure(); }) {}

}  // namespace dlttest
