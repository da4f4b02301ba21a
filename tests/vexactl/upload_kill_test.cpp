// vexactl upload killed with SIGKILL at random moments, hundreds of times,
// while records keep arriving: nothing is lost, and what a kill makes
// arrive twice is at most the one batch it interrupted.
//
// Each upload posts to a collector of its own, so what each one sent is
// known exactly. An upload removes a batch, oldest first, before it posts
// the next, so what it sent and left behind can only be the batch in
// flight (or the rest of one whose removal the kill cut short): at most
// batch_records records, and the oldest ones of the spool it left.
#include <signal.h>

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

  std::atomic<bool> sending{true};
  std::vector<std::string> sent;  // by the sender thread, read after it ends
  for (const auto& name : s.names()) sent.push_back(name);
  std::thread sender([&] {
    // A few hundred records a second: the uploads, thousands a second,
    // keep up, and the names stay in order (they wrap after 86 400).
    for (int i = 0; sending; ++i) {
      sent.push_back(s.add_record("during " + std::to_string(i)));
      std::this_thread::sleep_for(std::chrono::microseconds(2000));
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
    // What this upload sent and left: exactly the oldest names left.
    size_t sent_and_left = 0;
    for (const auto& name : a.after) sent_and_left += upload_sent.count(name);
    SCOPED_TRACE("a kill with " + std::to_string(sent_and_left) + " sent and left");
    EXPECT_LE(sent_and_left, batch_records);
    for (size_t i = 0; i < a.after.size(); ++i) {
      bool was_sent = upload_sent.count(a.after[i]) > 0;
      if (was_sent != (i < sent_and_left)) {
        ADD_FAILURE() << a.after[i] << ", " << (was_sent ? "sent" : "not sent") << ", at " << i
                      << " of the spool left";
        break;
      }
      if (was_sent) ++left[a.after[i]];
    }
    if (sent_and_left > 0) ++kills_leaving_some;
    most_left = std::max(most_left, sent_and_left);
  };

  std::mt19937 random(23);
  // Up to several batches' time: kills fall before, during and after
  // the collector's answers.
  std::uniform_int_distribution<int> delay_us(0, 250000);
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
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(up.pid, SIGKILL);
    auto a = std::make_unique<Attempt>();
    a->run = suite::finish(up, std::chrono::seconds(60));
    a->after = s.names();
    a->sent = std::async(std::launch::async, [c = std::move(collector)] { return names_in(*c); });
    if (a->run.signal == SIGKILL) ++kills;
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
