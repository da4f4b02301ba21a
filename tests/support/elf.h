// Link and hardening facts of an ELF file, as readelf reports them.
#pragma once

#include <string>
#include <vector>

namespace suite {

struct DynSymbol {
  std::string name;      // without version suffix
  std::string version;   // e.g. "VX_3_0_0" or "GLIBC_2.3.4"; "" when none
  std::string type;      // FUNC, OBJECT, ...
  std::string bind;      // GLOBAL, WEAK, ...
  bool defined = false;  // false for imports (UND)
};

struct ElfFacts {
  bool pie = false;       // DYN type with the PIE flag
  bool bind_now = false;  // BIND_NOW or FLAGS_1 NOW
  bool relro = false;     // a GNU_RELRO segment
  std::vector<std::string> needed;
  std::string runpath;  // DT_RUNPATH, else DT_RPATH
  std::string soname;
  std::vector<DynSymbol> dynsyms;

  bool imports(const std::string& name) const;
  bool exports(const std::string& name) const;
  // Symbols the file defines for others, sorted: without the names of its
  // version nodes and without the sanitizer runtime's hooks.
  std::vector<std::string> own_exports() const;
};

// Runs readelf on the file; throws when readelf fails.
ElfFacts read_elf(const std::string& path);

// NEEDED entries without the sanitizer runtimes that a sanitized build adds.
std::vector<std::string> needed_without_sanitizers(const ElfFacts& facts);

// True when the build under test is sanitized (fortified calls are then not
// used, and the sanitizer runtimes appear as NEEDED entries). The tests' own
// code is compiled plain even then, so the build says so.
bool sanitized_build();

}  // namespace suite
