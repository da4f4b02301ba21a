// vexactl upload killed with SIGKILL at random moments, hundreds of times,
// while records keep arriving: nothing is lost, and what arrives twice is at
// most the batch in flight at each kill.
#include <signal.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "upload_fixture.h"

namespace {

using upload_test::Spool;

constexpr int kills_wanted = 200;
constexpr size_t batch_records = 1000;  // vexactl's batch bound

TEST(VexactlUploadKilled, SigkillAtRandomMomentsLosesNothing) {
  Spool s;
  for (int i = 0; i < 3000; ++i) s.add_record("before " + std::to_string(i));
  suite::JournalCollector collector;

  std::atomic<bool> sending{true};
  std::vector<std::string> sent;  // by the sender thread, read after it ends
  for (const auto& name : s.names()) sent.push_back(name);
  std::thread sender([&] {
    for (int i = 0; sending; ++i) {
      sent.push_back(s.add_record("during " + std::to_string(i)));
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  std::mt19937 random(23);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  int kills = 0;
  for (int attempt = 0; kills < kills_wanted && attempt < 5 * kills_wanted; ++attempt) {
    suite::Started up = upload_test::start_ctl(s, {"upload", collector.url()});
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(up.pid, SIGKILL);
    auto r = suite::finish(up, std::chrono::seconds(60));
    if (r.signal == SIGKILL) ++kills;
  }
  sending = false;
  sender.join();
  ASSERT_EQ(kills, kills_wanted);

  auto r = upload_test::ctl(s, {"upload", collector.url()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.names(), std::vector<std::string>{});

  auto arrived = upload_test::by_record(collector.entries());
  size_t duplicates = 0;
  for (const auto& name : sent) {
    size_t n = arrived.count(name);
    EXPECT_GE(n, 1u) << name << " lost";
    if (n > 1) duplicates += n - 1;
  }
  EXPECT_EQ(arrived.size(), sent.size() + duplicates);
  EXPECT_LE(duplicates, static_cast<size_t>(kills) * batch_records);
  RecordProperty("records", static_cast<int>(sent.size()));
  RecordProperty("duplicates", static_cast<int>(duplicates));
}

}  // namespace
