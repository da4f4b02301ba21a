// Allocation failures, made to happen by a preloaded allocator shim.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"

using namespace recordgen;

namespace {

// The sanitizer runtime insists on coming first among the loaded objects;
// the shim has to come before it to be the strdup that the program calls.
std::vector<std::string> shim_env(const std::string& fail) {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  return {std::string("LD_PRELOAD=") + FAILALLOC_LIB, fail,
          "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
}

TEST(RecordGenAlloc, AFailedCopyOfAnyStringOptionEndsTheRun) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::vector<std::string> base{"-o", "-c", "a/b/c", "-e", id, "-p", "body"};
  struct Case {
    std::vector<std::string> extra;
  } cases[] = {
      {{"-c", "VICTIM"}},
      {{"-p", "VICTIM"}},
      {{"--payload=VICTIM"}},
      {{"-P", "VICTIM"}},
      {{"-e", "VICTIM"}},
      // The setting given earlier is not used either.
      {{"-p", "earlier", "-p", "VICTIM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.extra));
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    GenRun run = run_with_double(
        args, {.stdin_data = "standard input", .env = shim_env("FAILALLOC_STRDUP=VICTIM")});
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.calls.empty()) << testing::PrintToString(run.calls);
  }
}

TEST(RecordGenAlloc, PayloadBufferThatCannotBeAllocatedEndsTheRunSilently) {
  GenRun run = run_with_double({"-o", "-c", "a/b/c", "-p", "body"},
                               {.env = shim_env("FAILALLOC_CALLOC=8192")});
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err, "");
  EXPECT_TRUE(run.calls.empty()) << testing::PrintToString(run.calls);
}

TEST(RecordGenAlloc, TheShimAloneChangesNothing) {
  // The same runs with failures aimed elsewhere: the shim itself is harmless.
  for (const char* fail : {"FAILALLOC_STRDUP=unused", "FAILALLOC_CALLOC=12345"}) {
    SCOPED_TRACE(fail);
    GenRun run = run_with_double({"-c", "a/b/c", "-p", "VICTIM"}, {.env = shim_env(fail)});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.calls, post_calls(1, "severity=1 class=a/b/c version=1", "VICTIM"));
  }
}

}  // namespace
