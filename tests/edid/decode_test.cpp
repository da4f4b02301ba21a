// edid-decode, a real decoder, reads what orva-edid writes.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

const std::string program = ORVA_EDID;
const std::string decoder = EDID_DECODE;

// The parts of an edid-decode report that parse() extracts for the checks below.
struct Verdict {
  std::vector<std::string> checksums;  // "Checksum: ..." lines, one per block
  std::vector<std::string> failures;   // message lines of the "Failures:" section
  std::string dtd1;                    // the first detailed timing line
  std::string serial;                  // "Display Product Serial Number" line
};

// Strips leading spaces only; a line made only of spaces gives "".
std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a);
}

// The report ends with "Warnings:" and "Failures:" sections: a "Block N, ...:"
// heading per block at column 0, the messages indented by two spaces, and
// then the "EDID conformity:" line.
Verdict parse(const std::string& report) {
  Verdict v;
  std::istringstream in(report);
  bool in_failures = false;
  // rfind(x, 0) == 0 is a prefix test. Only the first DTD 1 line is kept. Failure messages are
  // collected from "Failures:" up to "EDID conformity:", and only two-space indented lines count,
  // so the column-0 "Block N" headings are skipped.
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Checksum:", 0) == 0) v.checksums.push_back(line);
    if (line.find("DTD 1:") != std::string::npos && v.dtd1.empty()) v.dtd1 = line;
    if (line.find("Display Product Serial Number:") != std::string::npos) v.serial = trimmed(line);
    if (line == "Failures:") {
      in_failures = true;
      continue;
    }
    if (line.rfind("EDID conformity:", 0) == 0) in_failures = false;
    if (in_failures && line.rfind("  ", 0) == 0) v.failures.push_back(trimmed(line));
  }
  return v;
}

// A null serial, or a zero maxx or maxy, means args_for leaves out that option.
struct Setting {
  unsigned prefx, prefy, dpi;
  const char* serial;
  unsigned maxx, maxy;
};

std::vector<std::string> args_for(const Setting& s, const std::string& out) {
  // -x, -y and -d are always passed, even when dpi is 0, while -s, -X and -Y are passed only when
  // set.
  std::vector<std::string> a = {program,
                                "-o",
                                out,
                                "-x",
                                std::to_string(s.prefx),
                                "-y",
                                std::to_string(s.prefy),
                                "-d",
                                std::to_string(s.dpi)};
  if (s.serial) {
    a.push_back("-s");
    a.push_back(s.serial);
  }
  if (s.maxx) {
    a.push_back("-X");
    a.push_back(std::to_string(s.maxx));
  }
  if (s.maxy) {
    a.push_back("-Y");
    a.push_back(std::to_string(s.maxy));
  }
  return a;
}

TEST(OrvaEdidDecode, EveryBlobOfTheMatrixPassesBarTheMissingVcdb) {
  const std::pair<unsigned, unsigned> sizes[] = {{640, 480},   {800, 600},   {1024, 768},
                                                 {1280, 1024}, {1920, 1080}, {2560, 1600}};
  const unsigned dpis[] = {0, 96, 200};
  const char* serials[] = {nullptr, "12345"};
  // The limits include one-axis limits and 640x480, which is below every preferred size except the
  // first.
  const std::pair<unsigned, unsigned> limits[] = {
      {0, 0}, {1600, 1200}, {1280, 0}, {0, 1080}, {640, 480}};

  suite::TempDir dir;
  const std::string blob = dir.file("edid.bin");
  int decoded = 0;
  for (auto [w, h] : sizes)
    for (unsigned dpi : dpis)
      for (const char* serial : serials)
        for (auto [mx, my] : limits) {
          const Setting s = {w, h, dpi, serial, mx, my};
          const auto args = args_for(s, blob);
          std::string label;
          // Index 3 skips the program, "-o" and the blob path, so the trace shows only the
          // settings.
          for (size_t i = 3; i < args.size(); ++i)  // past "-o <blob>"
            label += args[i] + " ";
          SCOPED_TRACE(label);

          const auto gen = suite::run(args);
          ASSERT_EQ(gen.status, 0) << gen.err;
          // --check makes the decoder append the Warnings, Failures and conformity sections that
          // parse() reads.
          const auto dec = suite::run({decoder, "--check", blob});
          ASSERT_FALSE(dec.timed_out);
          ASSERT_NE(dec.out.find("EDID conformity:"), std::string::npos)
              << "no verdict from " << decoder << ":\n"
              << dec.out << dec.err;

          const Verdict v = parse(dec.out);
          // Two checksum lines mean two 128-byte blocks. A line containing "should be" is taken as
          // a wrong checksum.
          ASSERT_EQ(v.checksums.size(), 2u) << dec.out;
          for (const auto& c : v.checksums) EXPECT_EQ(c.find("should be"), std::string::npos) << c;
          // Exactly one failure is tolerated, and it must be the one starting "Missing VCDB".
          ASSERT_EQ(v.failures.size(), 1u) << dec.out;
          EXPECT_EQ(v.failures[0].rfind("Missing VCDB", 0), 0u) << v.failures[0];

          const std::string mode = std::to_string(w) + "x" + std::to_string(h);
          // The mode is matched with spaces on both sides, so that it cannot match inside a larger
          // number.
          EXPECT_NE(v.dtd1.find(" " + mode + " "), std::string::npos) << v.dtd1;
          if (serial)
            EXPECT_EQ(v.serial, "Display Product Serial Number: '12345'");
          else
            EXPECT_EQ(v.serial, "");
          ++decoded;
        }
  // 6 sizes × 3 dpis × 2 serials × 5 limits = 180 blobs decoded.
  EXPECT_EQ(decoded, 6 * 3 * 2 * 5);
}

}  // namespace
