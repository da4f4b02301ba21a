/*
 * Builds an ElfFacts for a file from four runs of readelf. The ELF header and the program headers
 * are searched for the PIE type and a GNU_RELRO segment. The dynamic section gives NEEDED, RUNPATH
 * or RPATH, SONAME and the binding flags, and the dynamic symbol table gives one DynSymbol per
 * row. The query methods then answer questions over those symbols.
 */
#include "elf.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

namespace suite {
namespace {

// Any nonzero status from pclose throws, so a missing readelf or an unreadable file fails the
// caller instead of yielding empty facts.
std::string capture(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed: " + cmd);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) throw std::runtime_error("command failed: " + cmd);
  return out;
}

// Returns the text between the first '[' and the next ']': "Shared library: [libc.so.6]" gives
// "libc.so.6", and "" comes back when either bracket is missing.
std::string bracketed(const std::string& line) {
  auto a = line.find('[');
  auto b = line.find(']', a);
  return a == std::string::npos || b == std::string::npos ? "" : line.substr(a + 1, b - a - 1);
}

void parse_dynamic(const std::string& text, ElfFacts& f) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("(NEEDED)") != std::string::npos) f.needed.push_back(bracketed(line));
    if (line.find("(RUNPATH)") != std::string::npos) f.runpath = bracketed(line);
    // RPATH is taken only while no RUNPATH has been seen, and a RUNPATH met later overwrites it.
    if (line.find("(RPATH)") != std::string::npos && f.runpath.empty()) f.runpath = bracketed(line);
    if (line.find("(SONAME)") != std::string::npos) f.soname = bracketed(line);
    if (line.find("(FLAGS)") != std::string::npos && line.find("BIND_NOW") != std::string::npos)
      f.bind_now = true;
    if (line.find("(FLAGS_1)") != std::string::npos) {
      // The leading space makes these match whole flag words in the list rather than letters
      // inside other words.
      if (line.find(" NOW") != std::string::npos) f.bind_now = true;
      if (line.find(" PIE") != std::string::npos) f.pie = true;
    }
    if (line.find("(BIND_NOW)") != std::string::npos) f.bind_now = true;
  }
}

// Lines look like: "  5: 0000000000001139  42 FUNC GLOBAL DEFAULT 14 main"
// or "  1: 0000000000000000 0 FUNC GLOBAL DEFAULT UND vx_send_record@VX_3_0_0 (2)".
void parse_dynsyms(const std::string& text, ElfFacts& f) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream cols(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    // Rows with fewer than eight columns are skipped; the " (2)" after an import is a ninth column
    // and is ignored.
    if (!(cols >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    if (num == "Num:" || num.back() != ':' || name.empty()) continue;  // heading line
    DynSymbol s;
    auto at = name.find('@');
    s.name = name.substr(0, at);
    // Skipping every '@' handles both "@" and "@@", so "vx_send_record@VX_3_0_0" gives the version
    // "VX_3_0_0".
    if (at != std::string::npos) s.version = name.substr(name.find_first_not_of('@', at));
    s.type = type;
    s.bind = bind;
    s.defined = ndx != "UND";
    f.dynsyms.push_back(s);
  }
}

}  // namespace

bool ElfFacts::imports(const std::string& name) const {
  for (const auto& s : dynsyms)
    if (!s.defined && s.name == name) return true;
  return false;
}

bool ElfFacts::exports(const std::string& name) const {
  for (const auto& s : dynsyms)
    if (s.defined && s.name == name && s.bind != "LOCAL") return true;
  return false;
}

std::vector<std::string> ElfFacts::own_exports() const {
  std::set<std::string> versions;
  // Any defined name equal to one of these version strings is taken for a version node and left
  // out.
  for (const auto& s : dynsyms) versions.insert(s.version);
  auto sanitizer_hook = [](const std::string& n) {
    for (const char* prefix : {"__asan", "__ubsan", "__lsan", "__sanitizer"})
      if (n.rfind(prefix, 0) == 0) return true;
    return false;
  };
  std::vector<std::string> names;
  for (const auto& s : dynsyms) {
    const bool visible = s.bind == "GLOBAL" || s.bind == "WEAK" || s.bind == "GNU_UNIQUE";
    if (s.defined && visible && !versions.count(s.name) && !sanitizer_hook(s.name))
      names.push_back(s.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ElfFacts read_elf(const std::string& path) {
  ElfFacts f;
  // The quotes let the shell pass a path with spaces as one argument.
  std::string q = "'" + path + "'";
  std::string header = capture("readelf -W -h " + q);
  std::string segments = capture("readelf -W -l " + q);
  parse_dynamic(capture("readelf -W -d " + q), f);
  parse_dynsyms(capture("readelf -W --dyn-syms " + q), f);
  if (header.find("DYN (Position-Independent Executable file)") != std::string::npos) f.pie = true;
  f.relro = segments.find("GNU_RELRO") != std::string::npos;
  return f;
}

std::vector<std::string> needed_without_sanitizers(const ElfFacts& facts) {
  std::vector<std::string> out;
  for (const auto& lib : facts.needed)
    if (lib.rfind("libasan", 0) != 0 && lib.rfind("libubsan", 0) != 0) out.push_back(lib);
  return out;
}

bool sanitized_build() {
  return SUITE_SANITIZED;
}

}  // namespace suite
