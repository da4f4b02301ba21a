// vexactl upload killed with SIGKILL at random moments, hundreds of times,
// while records keep arriving: nothing is lost, and what a kill makes
// arrive twice is at most the one batch it interrupted.
//
// Each upload posts to a collector of its own, so what each one sent is
// known exactly. An upload removes a batch, oldest first, before it posts
// the next, so what it sent and left behind can only be the batch in
// flight (or the rest of one whose removal the kill cut short): at most
// batch_records records, and the newest of those it sent.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "upload_fixture.h"

namespace {

using upload_test::Spool;

constexpr int kills_wanted = 200;
constexpr size_t batch_records = 1000;  // vexactl's batch bound

std::set<std::string> names_in(suite::JournalCollector& collector) {
  std::set<std::string> names;
  for (const auto& name : collector.values_of("VEXA_RECORD_NAME")) {
    EXPECT_TRUE(names.insert(name).second) << name << " twice in one upload";
  }
  return names;
}

TEST(VexactlUploadKilled, SigkillAtRandomMomentsResendsAtMostTheBatchInFlight) {
  Spool s;
  for (int i = 0; i < 3000; ++i) s.add_record("before " + std::to_string(i));

  // What the sender writes at once, before it slows down again: after each
  // attempt, enough to give the next upload about two batches' worth, so
  // that kills also fall in a second batch.
  constexpr long spool_floor = 2 * batch_records - 200;
  std::atomic<long> top_up{0};
  std::atomic<bool> sending{true};
  std::vector<std::string> sent;  // by the sender thread, read after it ends
  for (const auto& name : s.names()) sent.push_back(name);
  std::thread sender([&] {
    // Otherwise about a thousand records a second.
    for (int i = 0; sending; ++i) {
      sent.push_back(s.add_record("during " + std::to_string(i)));
      if (top_up.fetch_sub(1) <= 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  std::map<std::string, int> arrivals;  // over every upload
  std::map<std::string, int> left;      // times sent by a killed upload and left in the spool
  int kills = 0, kills_leaving_some = 0;
  size_t most_left = 0;

  // One upload, looked at once its collector's journal is read.
  struct Attempt {
    std::future<std::set<std::string>> sent;
    std::vector<std::string> after;  // the spool right after it ended, oldest first
    suite::RunResult run;
  };
  auto look_at = [&](Attempt& a) {
    const std::set<std::string> upload_sent = a.sent.get();
    for (const auto& name : upload_sent) ++arrivals[name];
    if (a.run.signal != SIGKILL) {
      EXPECT_EQ(a.run.status, 0) << a.run.err;
      return;
    }
    // What this upload sent and left: at most one batch, and the newest of
    // what it sent, since it removed each earlier batch before it posted
    // the next. (Not always the oldest of the spool left: a record that a
    // sender added while the upload read the directory may be met only by
    // the next upload.)
    size_t sent_and_left = 0;
    std::string oldest_left, newest_removed;
    for (const auto& name : upload_sent) {
      if (std::binary_search(a.after.begin(), a.after.end(), name)) {
        if (sent_and_left++ == 0) oldest_left = name;
        ++left[name];
      } else {
        newest_removed = name;  // upload_sent is in name order
      }
    }
    SCOPED_TRACE("a kill with " + std::to_string(sent_and_left) + " sent and left");
    EXPECT_LE(sent_and_left, batch_records);
    if (sent_and_left > 0 && !newest_removed.empty()) {
      EXPECT_LT(newest_removed, oldest_left) << "removed after a record still left";
    }
    if (sent_and_left > 0) ++kills_leaving_some;
    most_left = std::max(most_left, sent_and_left);
  };

  std::mt19937 random(23);
  // Kills fall anywhere in the first `reach` of an upload: before, during
  // and after the collector's answers. An upload that ends before its kill
  // shortens the reach, a kill lengthens it again (up to several batches'
  // time), so that most attempts are kills whatever the machine's speed.
  constexpr int longest_reach_us = 250000;
  int reach_us = longest_reach_us;
  // Starting a collector, and reading what it took, take longer than most
  // uploads run: both happen while the next upload runs.
  auto start_collector = [] {
    return std::async(std::launch::async,
                      [] { return std::make_unique<suite::JournalCollector>(); });
  };
  auto next_collector = start_collector();
  std::unique_ptr<Attempt> pending;
  for (int attempt = 0; kills < kills_wanted && attempt < 5 * kills_wanted; ++attempt) {
    std::unique_ptr<suite::JournalCollector> collector = next_collector.get();
    next_collector = start_collector();
    suite::Started up = upload_test::start_ctl(s, {"upload", collector->url()});
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, reach_us)(random)));
    kill(up.pid, SIGKILL);
    auto a = std::make_unique<Attempt>();
    a->run = suite::finish(up, std::chrono::seconds(60));
    a->after = s.names();
    top_up = std::max(0L, spool_floor - static_cast<long>(a->after.size()));
    a->sent = std::async(std::launch::async, [c = std::move(collector)] { return names_in(*c); });
    if (a->run.signal == SIGKILL) {
      ++kills;
      reach_us = std::min(longest_reach_us, reach_us + reach_us / 10);
    } else {
      reach_us = std::max(2000, reach_us * 7 / 10);
    }
    if (pending) look_at(*pending);
    pending = std::move(a);
  }
  if (pending) look_at(*pending);
  sending = false;
  sender.join();
  ASSERT_EQ(kills, kills_wanted);

  std::unique_ptr<suite::JournalCollector> last = next_collector.get();
  auto r = upload_test::ctl(s, {"upload", last->url()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.names(), std::vector<std::string>{});
  for (const auto& name : names_in(*last)) ++arrivals[name];

  // Each record arrived once, and once more for each kill that left it
  // sent: no other duplicate, none lost, nothing that was not sent.
  size_t duplicates = 0;
  for (const auto& name : sent) {
    auto a = arrivals.find(name);
    int n = a == arrivals.end() ? 0 : a->second;
    auto l = left.find(name);
    int expected = 1 + (l == left.end() ? 0 : l->second);
    EXPECT_EQ(n, expected) << name;
    duplicates += static_cast<size_t>(n > 1 ? n - 1 : 0);
  }
  EXPECT_EQ(arrivals.size(), sent.size());
  // Kills do land between an answer and the removal: the check above saw
  // what it is about.
  EXPECT_GT(kills_leaving_some, 0);
  RecordProperty("records", static_cast<int>(sent.size()));
  RecordProperty("duplicates", static_cast<int>(duplicates));
  RecordProperty("kills_leaving_some", kills_leaving_some);
  RecordProperty("most_left_by_one_kill", static_cast<int>(most_left));
}

}  // namespace
