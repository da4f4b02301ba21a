// filexfer-demo prints libdlt's own version inside its usage; its golden
// text holds a marker there.
#pragma once

#include <dlt/dlt.h>

#include <string>

namespace suite {

inline std::string with_libdlt_version(std::string text) {
  char version[255];
  dlt_get_version(version, sizeof version);
  const std::string marker = "@LIBDLT_VERSION@";
  const size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), version);
  return text;
}

}  // namespace suite
