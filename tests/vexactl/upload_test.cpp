// vexactl upload and export against a real systemd-journal-remote that each
// test starts on a free loopback port: what arrives, field by field; what
// stays in the spool when the collector is missing, refuses or dies.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "elf.h"
#include "file_holder.h"
#include "header_keys.h"
#include "record_walk.h"
#include "upload_fixture.h"

namespace {

using upload_test::by_record;
using upload_test::ctl;
using upload_test::default_headers;
using upload_test::Spool;

constexpr const char* journal_added[] = {"__CURSOR", "__MONOTONIC_TIMESTAMP", "_BOOT_ID"};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The fields of an entry without those the journal adds itself, sorted:
// the journal keeps them in an order of its own.
std::vector<std::pair<std::string, std::string>> sent_fields(const suite::ExportEntry& e) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : e) {
    bool added = false;
    for (const char* name : journal_added) added = added || f.name == name;
    if (!added) out.emplace_back(f.name, f.value);
  }
  std::sort(out.begin(), out.end());
  return out;
}

size_t lines_of(const std::string& s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST(VexactlUpload, RecordsArriveByteExactFieldByField) {
  std::string largest(8191, '\0');
  for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(' ' + i % 95);
  auto with_equals = default_headers();
  with_equals[1] = "a=b/c=d/e";
  auto unknown_facts = default_headers("unknown");
  unknown_facts[7] = "";  // an empty host name arrives empty, not dropped
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> headers;
    bool binary;  // MESSAGE in the length-prefixed form
  } cases[] = {
      {"largest body", largest, default_headers(), false},
      {"newlines", "first\nsecond\n\nfourth\n", default_headers(), true},
      {"tabs and control bytes", "a\tb\x01\x1b[31mred\x7f", default_headers(), true},
      {"invalid UTF-8", "\xff\xfe caf\xc3 \xe2\x82", default_headers(), true},
      {"valid UTF-8", "caf\xc3\xa9 \xe2\x82\xac", default_headers(), false},
      {"= in values", "key=value=more", with_equals, false},
      {"empty body", "", default_headers(), false},
      {"unknown facts", "x", unknown_facts, false},
  };
  Spool s;
  std::map<std::string, size_t> row_of;
  for (size_t i = 0; i < std::size(cases); ++i)
    row_of[s.add_record(cases[i].body, 0, cases[i].headers)] = i;

  suite::JournalCollector collector;
  auto exported = ctl(s, {"export", "-o", "export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::vector<suite::ExportEntry> expected;
  std::string error;
  ASSERT_TRUE(suite::parse_journal_export(exported.out, &expected, &error)) << error;
  auto json = ctl(s, {"export", "-o", "json"});
  ASSERT_EQ(json.status, 0) << json.err;

  auto r = ctl(s, {"upload", collector.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "uploaded " + std::to_string(std::size(cases)) + " records (" +
                       std::to_string([&] {
                         size_t n = 0;
                         for (const auto& c : cases)
                           n += upload_test::record_text(c.headers, c.body).size();
                         return n;
                       }()) +
                       " bytes) to " + collector.url() + "/upload\n");
  EXPECT_EQ(s.names(), std::vector<std::string>{});

  auto arrived = by_record(collector.entries());
  ASSERT_EQ(arrived.size(), std::size(cases));
  ASSERT_EQ(expected.size(), std::size(cases));
  for (const auto& want : expected) {
    const std::string name = *suite::field_of(want, "VEXA_RECORD_NAME");
    const auto& c = cases[row_of.at(name)];
    SCOPED_TRACE(c.what);
    ASSERT_EQ(arrived.count(name), 1u);
    const suite::ExportEntry& got = arrived.find(name)->second;
    // What export prints is what the journal kept, every field of it.
    EXPECT_EQ(sent_fields(got), sent_fields(want));
    EXPECT_EQ(*suite::field_of(got, "MESSAGE"), c.body);
    for (const auto& f : want) {
      if (f.name == "MESSAGE") {
        EXPECT_EQ(f.binary, c.binary);
      }
    }
    for (int k = 0; k < VX_HEADER_COUNT; ++k)
      EXPECT_EQ(*suite::field_of(got, "VEXA_" + upper(vexa::header_keys[k])), c.headers[k]) << k;
    EXPECT_EQ(*suite::field_of(got, "_MACHINE_ID"), c.headers[6]);
    EXPECT_EQ(*suite::field_of(got, "_HOSTNAME"), c.headers[7]);
    EXPECT_EQ(*suite::field_of(got, "_UID"), "0");
    EXPECT_EQ(*suite::field_of(got, "SYSLOG_IDENTIFIER"), "vexa");
    EXPECT_EQ(*suite::field_of(got, "PRIORITY"), "5");  // severity 2
    EXPECT_EQ(*suite::field_of(got, "__REALTIME_TIMESTAMP"), "1777638896000000");
  }

  // The JSON lines hold what journalctl -o json makes of the same entries,
  // values that are not text included (as arrays of byte values).
  suite::TempDir t;
  suite::write_file(t.file("ours.json"), json.out);
  auto theirs = suite::run(
      {"/usr/bin/journalctl", "--all", "--file", collector.journal_path(), "-o", "json"});
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  suite::write_file(t.file("theirs.json"), theirs.out);
  auto normal = [&](const std::string& file, const std::string& filter) {
    auto r = suite::run({"/bin/sh", "-c", "jq -cS '" + filter + "' \"$0\" | sort", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  std::string ours = normal(t.file("ours.json"), ".");
  EXPECT_EQ(lines_of(ours), std::size(cases));
  EXPECT_EQ(ours, normal(t.file("theirs.json"), "del(.__CURSOR,.__MONOTONIC_TIMESTAMP,._BOOT_ID)"));
}

// More records than one pass over the directory takes: they all go, each
// once, oldest first in the journal across the passes.
TEST(VexactlUpload, MoreRecordsThanOnePassGoOldestFirst) {
  const size_t count = vexa::walk_window * 2 + 100;
  Spool s;
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back(s.add_record("record " + std::to_string(i)));
  suite::JournalCollector collector;
  auto r = ctl(s, {"upload", collector.url()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.names(), std::vector<std::string>{});
  EXPECT_EQ(collector.values_of("VEXA_RECORD_NAME"), names);
}

// On a terminal, a progress line counts what was sent of the total; in a
// pipe (every other test) standard error stays empty on success.
TEST(VexactlUpload, ProgressLineOnlyOnATerminal) {
  Spool s;
  for (int i = 0; i < 2500; ++i) s.add_record("r");
  const size_t record_size = upload_test::record_text(default_headers(), "r").size();
  suite::JournalCollector collector;
  const std::string command =
      std::string(VEXACTL) + " -f " + s.config() + " upload " + collector.url();
  auto r = suite::run({"/usr/bin/script", "-qec", command, "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string total = std::to_string(2500 * record_size);
  for (size_t done : {1000, 2000, 2500})
    EXPECT_NE(r.out.find("\ruploaded " + std::to_string(done) + " of 2500 records, " +
                         std::to_string(done * record_size) + " of " + total + " bytes"),
              std::string::npos)
        << done << "\n"
        << r.out;
  EXPECT_NE(r.out.find("uploaded 2500 records (" + total + " bytes) to "), std::string::npos);
  EXPECT_EQ(collector.entries().size(), 2500u);
}

// Records of root and of two other users in root's shared spool.
TEST(VexactlUpload, EachRecordArrivesWithItsOwnersUid) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users";
  constexpr uid_t users[] = {0, 4001, 4002};
  Spool s(true);
  std::map<std::string, uid_t> owner_of;
  for (int round = 0; round < 2; ++round)
    for (uid_t u : users) owner_of[s.add_record("from " + std::to_string(u), u)] = u;

  // A user's upload takes their own records only.
  suite::JournalCollector by_user;
  auto r = ctl(s, {"upload", by_user.url()}, 4001);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("uploaded 2 records (", 0), 0u) << r.out;
  auto users_own = by_record(by_user.entries());
  ASSERT_EQ(users_own.size(), 2u);
  for (const auto& [name, entry] : users_own) {
    EXPECT_EQ(owner_of.at(name), 4001u) << name;
    EXPECT_EQ(*suite::field_of(entry, "_UID"), "4001");
  }
  EXPECT_EQ(s.names().size(), 4u);

  // Root's takes everyone's, each with its file's owner.
  suite::JournalCollector by_root;
  r = ctl(s, {"upload", by_root.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.names(), std::vector<std::string>{});
  auto all = by_record(by_root.entries());
  ASSERT_EQ(all.size(), 4u);
  for (const auto& [name, entry] : all)
    EXPECT_EQ(*suite::field_of(entry, "_UID"), std::to_string(owner_of.at(name))) << name;
}

// An HTTP server that answers every request with one status, after reading
// the whole request: a stand-in for a collector that refuses.
class StandIn {
 public:
  explicit StandIn(int status) : status_(status) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StandIn() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  void serve() {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string in;
      char buf[65536];
      size_t need = std::string::npos;
      while (need == std::string::npos || in.size() < need) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, n);
        size_t end = in.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
          size_t at = in.find("Content-Length: ");
          need = end + 4 + (at < end ? std::stoul(in.substr(at + 16)) : 0);
        }
      }
      ++requests_;
      std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                           " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!write(c, answer.data(), answer.size());
      close(c);
    }
  }
  int status_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(VexactlUpload, AFailureKeepsEveryRecordAndNamesItsCause) {
  StandIn busy(503), too_large(413);
  const int nobody_port = suite::free_loopback_port();
  const struct {
    const char* what;
    std::string url;
    std::string cause;
  } cases[] = {
      {"collector not running", "http://127.0.0.1:" + std::to_string(nobody_port),
       "Couldn't connect to server"},
      {"503", busy.url(), "HTTP status 503"},
      {"413", too_large.url(), "HTTP status 413"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Spool s;
    for (int i = 0; i < 3; ++i) s.add_record("kept " + std::to_string(i));
    auto before = s.names();
    auto r = ctl(s, {"upload", c.url});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("vexactl: upload to " + c.url + "/upload failed: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(s.names(), before);
  }
  EXPECT_EQ(busy.requests(), 1);
  EXPECT_EQ(too_large.requests(), 1);
}

// A collector that stopped answering (SIGSTOP: its socket still takes the
// connection) is given up after 30 seconds without progress, and nothing
// goes from the spool; once it answers again, the next upload hands all over.
TEST(VexactlUpload, AStoppedCollectorIsGivenUpAndTheLateOneTakesEverything) {
  suite::JournalCollector collector;
  Spool s;
  for (int i = 0; i < 3; ++i) s.add_record("late " + std::to_string(i));
  const auto before = s.names();
  ASSERT_EQ(kill(collector.pid(), SIGSTOP), 0);
  auto r = ctl(s, {"upload", collector.url()});
  kill(collector.pid(), SIGCONT);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("upload to " + collector.url() + "/upload failed: "), std::string::npos)
      << r.err;
  EXPECT_LT(r.elapsed, std::chrono::seconds(45));
  EXPECT_EQ(s.names(), before);

  auto again = ctl(s, {"upload", collector.url()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(s.names().empty());
  std::set<std::string> arrived;
  for (const auto& [name, entry] : by_record(collector.entries())) arrived.insert(name);
  EXPECT_EQ(arrived, std::set<std::string>(before.begin(), before.end()));
}

TEST(VexactlUpload, UrlsAndWordsThatAreRefused) {
  Spool s;
  s.add_record("x");
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"upload"}, "no collector to upload to"},
      {{"upload", "ftp://127.0.0.1:1"}, "must start with http:// or https://"},
      {{"upload", "http://"}, "names no host"},
      {{"upload", "http://a b"}, "a space, a control byte"},
      {{"upload", "--cert"}, "--cert needs a file name"},
      {{"upload", "http://127.0.0.1:1", "http://127.0.0.1:2"}, "takes one URL"},
      {{"export", "-o", "xml"}, "-o json or -o export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = ctl(s, c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(s.names().size(), 1u);
}

// Batches go one after the other; a collector that dies in the middle
// leaves each record in the spool or in its journal, and only the batch in
// flight may be in both.
TEST(VexactlUpload, CollectorKilledAfterSomeBatchesLosesNothing) {
  constexpr size_t count = 6000;
  Spool s;
  for (size_t i = 0; i < count; ++i) s.add_record("record " + std::to_string(i));
  const auto all = s.names();
  suite::JournalCollector collector;
  suite::Started up = upload_test::start_ctl(s, {"upload", collector.url()});
  // Once the first batch is gone from the spool, the collector dies.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (s.names().size() == count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  collector.kill_now();
  auto r = suite::finish(up, std::chrono::seconds(60));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("failed: "), std::string::npos) << r.err;

  auto left = s.names();
  auto arrived = by_record(collector.entries());
  std::set<std::string> in_spool(left.begin(), left.end());
  size_t in_both = 0;
  for (const auto& name : all) {
    SCOPED_TRACE(name);
    size_t sent = arrived.count(name);
    EXPECT_LE(sent, 1u);
    EXPECT_TRUE(sent == 1 || in_spool.count(name)) << "lost";
    if (sent && in_spool.count(name)) ++in_both;
  }
  EXPECT_LT(left.size(), count);
  EXPECT_GT(left.size(), 0u) << "the collector died after the last batch";
  EXPECT_LE(in_both, 1000u);
  // Oldest first: what was confirmed and removed sorts before all that is left.
  for (const auto& [name, entry] : arrived) {
    if (!in_spool.count(name)) {
      EXPECT_LT(name, left.front());
    }
  }
}

TEST(VexactlUpload, PlantedEntriesAreNeitherSentNorRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant files of another user";
  Spool s(true);
  suite::TempDir outside;
  const std::string good = s.add_record("good");
  // A symbolic link to a record outside, a FIFO, a hard link to another
  // user's file, and a file that is not a record, each under a record name.
  suite::write_file(outside.file("target"), upload_test::record_text(default_headers(), "t"));
  const std::string symlinked = s.add("placeholder");
  unlink((s.spool() + "/" + symlinked).c_str());
  ASSERT_EQ(symlink(outside.file("target").c_str(), (s.spool() + "/" + symlinked).c_str()), 0);
  const std::string fifo = s.add("placeholder");
  unlink((s.spool() + "/" + fifo).c_str());
  ASSERT_EQ(mkfifo((s.spool() + "/" + fifo).c_str(), 0600), 0);
  const std::string victim = s.add_record("someone else's", 4001);
  const std::string hard = s.add("placeholder");
  unlink((s.spool() + "/" + hard).c_str());
  ASSERT_EQ(link((s.spool() + "/" + victim).c_str(), (s.spool() + "/" + hard).c_str()), 0);
  auto broken_time = default_headers();
  broken_time[5] = "yesterday";
  const std::string unparsable = s.add_record("x", 0, broken_time);
  const std::string garbage = s.add("not a record at all\n");
  auto before = s.names();

  suite::JournalCollector collector;
  auto r = ctl(s, {"upload", collector.url()});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "uploaded 1 records (" +
                       std::to_string(upload_test::record_text(default_headers(), "good").size()) +
                       " bytes) to " + collector.url() + "/upload\n");
  for (const auto& name : {unparsable, garbage, victim, hard})
    EXPECT_NE(r.err.find("skipping " + name + ": "), std::string::npos) << name << "\n" << r.err;
  auto arrived = by_record(collector.entries());
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived.begin()->first, good);
  before.erase(std::find(before.begin(), before.end(), good));
  EXPECT_EQ(s.names(), before);
  // status counts what upload passes over for not parsing.
  auto status = ctl(s, {"status"});
  EXPECT_NE(status.out.find("\nunparsable records: 2\n"), std::string::npos) << status.out;
}

// Two uploads started together, as the spool's owner, as a user of root's
// shared spool (who cannot take root's lock), and as root beside a user:
// every record arrives exactly once and none is left. Thousands of records
// make the two runs overlap over many batches.
TEST(VexactlUpload, TwoUploadsAtOnceSendEveryRecordOnce) {
  constexpr uid_t user = 4001;
  const struct {
    const char* what;
    bool shared;
    uid_t owners[2];  // of the records, alternately
    uid_t uploaders[2];
  } cases[] = {
      {"the owner twice, private spool", false, {0, 0}, {0, 0}},
      {"a user twice, shared spool", true, {user, user}, {user, user}},
      {"root and a user, shared spool", true, {0, user}, {user, 0}},
      {"root twice, shared spool", true, {0, user}, {0, 0}},
  };
  constexpr size_t count = 4000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (geteuid() != 0 && c.shared) GTEST_SKIP() << "needs root, to act as another user";
    Spool s(c.shared);
    for (size_t i = 0; i < count; ++i) s.add_record("record " + std::to_string(i), c.owners[i % 2]);
    suite::JournalCollector collector;
    suite::Started a = upload_test::start_ctl(s, {"upload", collector.url()}, c.uploaders[0]);
    suite::Started b = upload_test::start_ctl(s, {"upload", collector.url()}, c.uploaders[1]);
    auto ra = suite::finish(a, std::chrono::seconds(60));
    auto rb = suite::finish(b, std::chrono::seconds(60));
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(s.names(), std::vector<std::string>{});
    std::map<std::string, int> times;
    for (const auto& [name, entry] : by_record(collector.entries())) ++times[name];
    EXPECT_EQ(times.size(), count);
    size_t twice = 0;
    for (const auto& [name, n] : times) twice += n > 1;
    EXPECT_EQ(twice, 0u) << "records sent more than once";
  }
}

// Another upload removes a record between this upload's open of it and its
// claim (the moment held open by a preloaded shim): the claim then finds the
// file unlinked, and the record is not sent again.
TEST(VexactlUpload, ARecordRemovedBeforeItsClaimIsNotSent) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own the shared spool";
  if (suite::sanitized_build()) GTEST_SKIP() << "a preloaded shim cannot go before the sanitizer";
  Spool s(true);
  const std::string name = s.add_record("sent by the other upload");
  suite::TempDir fifos;
  const std::string ready = fifos.file("ready"), go = fifos.file("go");
  ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  suite::JournalCollector collector;
  suite::RunOptions opts;
  opts.env = {"LD_PRELOAD=" CLAIM_SHIM, "CLAIM_READY=" + ready, "CLAIM_GO=" + go};
  suite::Started up = suite::start({VEXACTL, "-f", s.config(), "upload", collector.url()}, opts);
  // Opened for reading and writing, neither end waits for the other.
  int r_fd = open(ready.c_str(), O_RDWR | O_CLOEXEC);
  int g_fd = open(go.c_str(), O_RDWR | O_CLOEXEC);
  pollfd p = {r_fd, POLLIN, 0};
  bool paused = poll(&p, 1, 30000) == 1;
  EXPECT_TRUE(paused) << "vexactl never asked for a claim";
  if (paused) {
    EXPECT_EQ(unlink((s.spool() + "/" + name).c_str()), 0);
  }
  EXPECT_EQ(write(g_fd, "g", 1), 1);
  auto r = suite::finish(up, upload_test::hang_limit);
  close(r_fd);
  close(g_fd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "uploaded 0 records (0 bytes) to " + collector.url() + "/upload\n");
  EXPECT_EQ(by_record(collector.entries()).size(), 0u);
}

// A claim holds a descriptor until its record is removed: under a low
// open-file limit the batches become smaller (or the soft limit is raised),
// and every record still goes, once.
TEST(VexactlUpload, ClaimsFitTheOpenFileLimit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own the shared spool";
  constexpr size_t count = 2500;
  for (const char* limit : {"--nofile=100:100", "--nofile=100:4096"}) {
    SCOPED_TRACE(limit);
    Spool s(true);
    for (size_t i = 0; i < count; ++i)
      s.add_record("record " + std::to_string(i), i % 2 ? 4001 : 0);
    suite::JournalCollector collector;
    suite::RunOptions opts;
    opts.timeout = upload_test::hang_limit;
    auto r = suite::run(
        {"/usr/bin/prlimit", limit, "--", VEXACTL, "-f", s.config(), "upload", collector.url()},
        opts);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
    EXPECT_EQ(r.err.substr(0, 500), "");
    EXPECT_EQ(s.names().size(), 0u);
    std::set<std::string> distinct;
    size_t arrived = 0;
    for (const auto& [name, entry] : by_record(collector.entries())) {
      distinct.insert(name);
      ++arrived;
    }
    EXPECT_EQ(distinct.size(), count);
    EXPECT_EQ(arrived, count);
  }
}

// A record claimed by someone else's open, here its owner's own lock, is
// left to whoever holds it: the upload neither waits nor fails, says how
// many it left, and takes the record once the claim is gone.
TEST(VexactlUpload, AClaimedRecordIsLeftToItsHolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  constexpr uid_t user = 4001;
  Spool s(true);
  const std::string free_one = s.add_record("free", user);
  const std::string held = s.add_record("held", user);
  const std::string path = s.spool() + "/" + held;

  {
    suite::FileHolder holder(path, user, suite::Hold::write_lock);
    ASSERT_TRUE(holder.held()) << "the owner could not lock their record";
    for (uid_t uploader : {user, uid_t{0}}) {
      SCOPED_TRACE(uploader);
      suite::JournalCollector collector;
      auto r = ctl(s, {"upload", collector.url()}, uploader);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "vexactl: 1 records are being uploaded by another vexactl upload\n");
      EXPECT_EQ(s.names(), std::vector<std::string>{held});
      auto arrived = by_record(collector.entries());
      EXPECT_EQ(arrived.size(), uploader == user ? 1u : 0u);
      if (!arrived.empty()) {
        EXPECT_EQ(arrived.begin()->first, free_one);
      }
    }
  }

  suite::JournalCollector collector;
  auto r = ctl(s, {"upload", collector.url()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto arrived = by_record(collector.entries());
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived.begin()->first, held);
  EXPECT_EQ(s.names(), std::vector<std::string>{});
}

TEST(VexactlUpload, TwentyMachinesIntoOneCollector) {
  constexpr int machines = 20;
  constexpr size_t per_machine = 150;
  std::vector<std::unique_ptr<Spool>> spools;
  for (int m = 0; m < machines; ++m) {
    spools.push_back(std::make_unique<Spool>());
    char id[33];
    snprintf(id, sizeof id, "%032x", 0x1000 + m);
    for (size_t i = 0; i < per_machine; ++i)
      spools.back()->add_record("event " + std::to_string(i), 0, default_headers(id));
  }
  suite::JournalCollector collector;
  std::vector<suite::Started> running;
  for (const auto& s : spools)
    running.push_back(upload_test::start_ctl(*s, {"upload", collector.url()}));
  for (auto& up : running) {
    auto r = suite::finish(up, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.err;
  }
  std::map<std::string, size_t> per_id;
  for (const auto& e : collector.entries()) ++per_id[*suite::field_of(e, "_MACHINE_ID")];
  ASSERT_EQ(per_id.size(), static_cast<size_t>(machines));
  for (const auto& [id, n] : per_id) EXPECT_EQ(n, per_machine) << id;
}

// Certificates made for the test: a CA that signs the collector's and a
// client's, and another CA that signs nothing here.
struct Certificates {
  suite::TempDir dir;
  std::string at(const std::string& name) const { return dir.file(name); }
  Certificates() {
    const char* script = R"(set -e
cd "$0"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
for ca in ca other-ca; do
  openssl req -x509 $ec -keyout $ca.key -out $ca.pem -days 2 -subj "/CN=$ca"
done
printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
for who in server client; do
  openssl req $ec -keyout $who.key -out $who.csr -subj "/CN=127.0.0.1"
  openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $who.pem \
    -days 2 -extfile san.ext
done)";
    auto r = suite::run({"/bin/sh", "-c", script, dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

// A collector that demands a client certificate: a TLS front (Python's ssl
// module, verifying clients against the CA) before a plain collector.
class ClientCertFront {
 public:
  ClientCertFront(const Certificates& c, const suite::JournalCollector& backend) {
    started_ = suite::start({"/usr/bin/python3", TLS_FRONT, dir_.file("port"), c.at("server.pem"),
                             c.at("server.key"), c.at("ca.pem"), std::to_string(backend.port())});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!suite::file_exists(dir_.file("port")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port_ = suite::read_file(dir_.file("port"));
  }
  ~ClientCertFront() {
    kill(started_.pid, SIGKILL);
    suite::finish(started_, std::chrono::seconds(10));
  }
  std::string url() const { return "https://127.0.0.1:" + port_; }

 private:
  suite::TempDir dir_;
  suite::Started started_;
  std::string port_;
};

TEST(VexactlUpload, TlsVerifiesTheCollectorAndCarriesClientCertificates) {
  Certificates c;
  suite::JournalCollector https({c.at("server.key"), c.at("server.pem")});
  suite::JournalCollector plain;
  ClientCertFront front(c, plain);
  const std::vector<std::string> client = {"--cert", c.at("client.pem"), "--key",
                                           c.at("client.key")};
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string url;
    const char* cause;  // null: uploaded
  } cases[] = {
      {"the system's CAs", {}, https.url(), "certificate verification failed: "},
      {"another CA",
       {"--ca-file", c.at("other-ca.pem")},
       https.url(),
       "certificate verification failed: "},
      {"the collector's CA", {"--ca-file", c.at("ca.pem")}, https.url(), nullptr},
      // Without one, the front ends the handshake; what the client then
      // reports depends on the moment (TLS 1.3 verifies the client late).
      {"no client certificate", {"--ca-file", c.at("ca.pem")}, front.url(), "failed: "},
      {"a client certificate",
       {"--ca-file", c.at("ca.pem"), client[0], client[1], client[2], client[3]},
       front.url(),
       nullptr},
  };
  size_t expected_https = 0, expected_plain = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    Spool s;
    s.add_record(row.what);
    std::vector<std::string> words = {"upload"};
    words.insert(words.end(), row.options.begin(), row.options.end());
    words.push_back(row.url);
    auto r = ctl(s, words);
    if (row.cause) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(lines_of(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
      EXPECT_EQ(s.names().size(), 1u);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(s.names().size(), 0u);
      ++(row.url == https.url() ? expected_https : expected_plain);
    }
  }
  EXPECT_EQ(https.entries().size(), expected_https);
  EXPECT_EQ(plain.entries().size(), expected_plain);
}

// The settings give what the command line leaves out; the command line wins
// where it gives a value.
TEST(VexactlUpload, SettingsGiveWhatTheCommandLineLeavesOut) {
  Certificates c;
  suite::JournalCollector plain;
  ClientCertFront front(c, plain);
  const std::string dead = "http://127.0.0.1:" + std::to_string(suite::free_loopback_port());
  const std::string tls_settings =
      "upload_url = " + front.url() + "\nupload_ca_file = " + c.at("ca.pem") +
      "\nupload_cert = " + c.at("client.pem") + "\nupload_key = " + c.at("client.key") + "\n";
  const std::vector<std::string> check = {"--configured"};
  const struct {
    const char* what;
    std::string settings;
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {"no URL anywhere: --configured says no, silently", "", check, 1},
      {"a URL set: --configured says yes", "upload_url = " + dead + "\n", check, 0},
      {"the URL from the settings", "upload_url = " + plain.url() + "\n", {}, 0},
      {"the command line's URL before the settings'",
       "upload_url = " + dead + "\n",
       {plain.url()},
       0},
      {"TLS files from the settings", tls_settings, {}, 0},
      {"a CA file on the command line before the settings'",
       tls_settings,
       {"--ca-file", c.at("other-ca.pem")},
       1},
  };
  size_t sent = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    Spool s;
    s.add_record(row.what);
    suite::write_file(s.config(), suite::read_file(s.config()) + row.settings);
    std::vector<std::string> words = {"upload"};
    words.insert(words.end(), row.words.begin(), row.words.end());
    auto r = ctl(s, words);
    EXPECT_EQ(r.status, row.status) << r.err;
    const bool uploads = row.status == 0 && row.words != check;
    EXPECT_EQ(s.names().size(), uploads ? 0u : 1u);
    if (row.words == check) {
      EXPECT_EQ(r.out + r.err, "");
    }
    sent += uploads;
  }
  EXPECT_EQ(plain.entries().size(), sent);
}

}  // namespace
