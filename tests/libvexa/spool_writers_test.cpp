// Sixteen vexa-record-gen writers posting into one spool at once, a thousand
// records each, with SIGKILLs at random moments among them. Every record
// whose run reported success must be in the spool, complete; nothing else
// may be visible there but complete records of ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "elf.h"
#include "process.h"
#include "record_file.h"

namespace {

using namespace std::chrono;

constexpr int writer_count = 16;
constexpr int records_per_writer_full = 1000;
constexpr unsigned kill_one_in = 8;

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

// 32 lower-case hex digits naming the run: nonce, writer, sequence, check.
std::string event_id_for(uint32_t nonce, int writer, int seq) {
  char id[33];
  const uint64_t check = mix((uint64_t{nonce} << 32) ^ (uint64_t(writer) << 16) ^ uint64_t(seq));
  // Writer and sequence stay below 0x10000: four digits each.
  snprintf(id, sizeof id, "%08x%04x%04x%016llx", nonce, static_cast<unsigned>(writer) & 0xffffu,
           static_cast<unsigned>(seq) & 0xffffu, static_cast<unsigned long long>(check));
  return id;
}

// A body that only this event id gives, of a length between 64 and 6063.
std::string payload_for(const std::string& id) {
  const uint64_t h = mix(std::hash<std::string>{}(id));
  std::string body = "record " + id + "\n";
  const size_t length = 64 + h % 6000;
  for (size_t i = 0; body.size() < length; ++i) body.push_back(id[(i * 7 + h) % id.size()]);
  return body;
}

std::string classification_for(int writer) {
  return "fault/writers/w" + std::to_string(writer);
}

struct RunOutcome {
  std::string id;
  int writer = 0;
  int severity = 1;
  int status = -1;  // exit status, -1 when killed
  int signal = 0;
};

class Writer {
 public:
  Writer(int index, uint32_t nonce, const std::string& program, const std::string& config,
         const std::string& log, std::vector<std::string> env, unsigned seed)
      : index_(index),
        nonce_(nonce),
        program_(program),
        config_(config),
        log_(log),
        env_(std::move(env)),
        rng_(seed) {}

  std::vector<RunOutcome> run_all(int count) {
    std::vector<RunOutcome> outcomes;
    for (int seq = 0; seq < count; ++seq) outcomes.push_back(run_one(seq));
    return outcomes;
  }

 private:
  RunOutcome run_one(int seq) {
    RunOutcome o;
    o.writer = index_;
    o.id = event_id_for(nonce_, index_, seq);
    o.severity = 1 + seq % 4;
    std::vector<std::string> args = {program_,
                                     "-f",
                                     config_,
                                     "-c",
                                     classification_for(index_),
                                     "-s",
                                     std::to_string(o.severity),
                                     "-e",
                                     o.id,
                                     "-p",
                                     payload_for(o.id)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    const auto start = steady_clock::now();
    const int err =
        posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
      o.status = 127;
      return o;
    }
    // Kill at a moment spread over a typical run's whole life.
    if (rng_() % kill_one_in == 0) {
      std::uniform_int_distribution<long> at(0, static_cast<long>(typical_us_ * 3 / 2));
      std::this_thread::sleep_for(microseconds(at(rng_)));
      kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      o.status = WEXITSTATUS(status);
      const double us =
          static_cast<double>(duration_cast<microseconds>(steady_clock::now() - start).count());
      typical_us_ = typical_us_ * 0.9 + us * 0.1;
    } else if (WIFSIGNALED(status)) {
      o.signal = WTERMSIG(status);
    }
    return o;
  }

  int index_;
  uint32_t nonce_;
  std::string program_, config_, log_;
  std::vector<std::string> env_;
  std::mt19937 rng_;
  double typical_us_ = 20000;
};

// records_per_writer runs of each writer.
void writers_under_kills(int records_per_writer) {
  suite::TempDir dir;
  const suite::SpoolSetup setup = suite::make_spool_setup(dir.path(), dir.file("spool"));
  const unsigned seed = std::random_device{}();
  const uint32_t nonce = std::mt19937(seed)();
  std::cout << "seed " << seed << "\n";
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  // In sanitized builds, LeakSanitizer's stop-the-world pass at each of the
  // 16000 exits would triple the run time; the program's leaks are checked
  // by its own tests, this test is about what reaches the spool.
  const auto env =
      suite::environment_with({"LD_LIBRARY_PATH=" VEXA_LIB_DIR,
                               suite::env_appended("ASAN_OPTIONS", "detect_leaks=0", ':')});

  const auto start = steady_clock::now();
  std::vector<std::vector<RunOutcome>> per_writer(writer_count);
  std::vector<std::thread> threads;
  for (int w = 0; w < writer_count; ++w) {
    threads.emplace_back([&, w] {
      Writer writer(w, nonce, RECORDGEN, setup.config,
                    dir.file("writer-" + std::to_string(w) + ".err"), env,
                    seed + static_cast<unsigned>(w));
      per_writer[w] = writer.run_all(records_per_writer);
    });
  }
  for (auto& t : threads) t.join();
  const auto seconds = duration_cast<milliseconds>(steady_clock::now() - start).count() / 1000.0;

  std::map<std::string, RunOutcome> runs;
  int posted = 0, killed = 0;
  for (const auto& outcomes : per_writer) {
    for (const auto& o : outcomes) {
      runs[o.id] = o;
      if (o.signal == SIGKILL) {
        ++killed;
        continue;
      }
      ASSERT_EQ(o.status, 0) << "run " << o.id << " of writer " << o.writer << " ended with status "
                             << o.status << " signal " << o.signal << "; its standard error:\n"
                             << suite::read_file(
                                    dir.file("writer-" + std::to_string(o.writer) + ".err"));
      ++posted;
    }
  }
  ASSERT_EQ(runs.size(), static_cast<size_t>(writer_count * records_per_writer));

  std::set<std::string> found;
  int found_from_killed = 0, temp_leftovers = 0;
  for (const auto& name : suite::entries_of(setup.spool)) {
    if (name[0] == '.') {
      // A writer killed between creating its hidden temporary file and the
      // rename leaves that file behind; it never shows as a record.
      EXPECT_TRUE(name.rfind(".vexa-", 0) == 0 && name.size() > 4 &&
                  name.compare(name.size() - 4, 4, ".tmp") == 0)
          << "unexpected hidden entry " << name;
      ++temp_leftovers;
      continue;
    }
    suite::SpoolRecord record;
    const std::string text = suite::read_file(setup.spool + "/" + name);
    ASSERT_TRUE(suite::parse_record(text, &record)) << "incomplete record " << name << ":\n"
                                                    << text;
    const std::string& id = record.values[suite::header_event_id];
    const auto run = runs.find(id);
    ASSERT_NE(run, runs.end()) << name << " holds an event id no run used: " << id;
    EXPECT_TRUE(found.insert(id).second) << "event id " << id << " delivered twice";
    EXPECT_EQ(record.body, payload_for(id)) << "body of " << name << " differs";
    EXPECT_EQ(record.values[suite::header_classification], classification_for(run->second.writer));
    EXPECT_EQ(record.values[suite::header_severity], std::to_string(run->second.severity));
    if (run->second.signal == SIGKILL) ++found_from_killed;
  }

  int lost = 0;
  for (const auto& [id, o] : runs) {
    if (o.signal == 0 && o.status == 0 && !found.count(id)) {
      ++lost;
      ADD_FAILURE() << "run " << id << " reported its record posted, but it is not in the spool";
    }
  }
  EXPECT_LE(temp_leftovers, killed);

  std::cout << "writers " << writer_count << " x " << records_per_writer << " in " << seconds
            << " s: "
            << "reported posted " << posted << ", killed " << killed << ", records found "
            << found.size() << " (" << found_from_killed << " of them from killed runs), lost "
            << lost << ", hidden temporary files left by killed runs " << temp_leftovers << "\n";
  ::testing::Test::RecordProperty("reported_posted", posted);
  ::testing::Test::RecordProperty("killed", killed);
  ::testing::Test::RecordProperty("found", static_cast<int>(found.size()));
  ::testing::Test::RecordProperty("lost", lost);
  ::testing::Test::RecordProperty("temp_leftovers", temp_leftovers);
}

TEST(SpoolUnderKills, EveryRecordReportedPostedIsCompleteInTheSpoolAndNothingElseIsVisible) {
  writers_under_kills(records_per_writer_full);
}

// The same where /proc is hidden (a private mount namespace with an empty
// file system over it), so that every record goes through the fallback.
TEST(SpoolUnderKills, TheSameThroughTheFallbackWithoutProc) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  if (suite::sanitized_build()) GTEST_SKIP() << "the sanitizer runtime needs /proc";
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount("none", "/proc", "tmpfs", 0, nullptr), 0);
  // A quarter of the runs: the same kills and checks, at a quarter of the
  // time the full count takes.
  writers_under_kills(records_per_writer_full / 4);
}

}  // namespace
