#include "validate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record_limits.h"
#include "recordgen_messages.h"

namespace {

int check_classification(const char* classification) {
  if (!classification) {
    fputs(class_required_msg, stderr);
    return -EINVAL;
  }
  size_t length = strlen(classification);
  if (length == 0 || length > class_max_length) {
    fprintf(stderr, class_size_msg, static_cast<int>(class_max_length));
    return -EINVAL;
  }
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(classification[i]) >= 0x80) {
      fputs(class_non_ascii_msg, stderr);
      return -EINVAL;
    }
  }
  // A part that grows too long is reported even when the slash count is
  // also wrong: the scan stops at its 41st byte.
  unsigned slashes = 0;
  size_t part = 0;
  for (size_t i = 0; i < length; ++i) {
    if (classification[i] == '/') {
      ++slashes;
      part = 0;
    } else if (++part > class_part_max) {
      fprintf(stderr, class_part_msg, static_cast<int>(class_part_max));
      return -EINVAL;
    }
  }
  if (slashes != class_slashes) {
    fputs(class_slashes_msg, stderr);
    return -EINVAL;
  }
  return 0;
}

int check_event_id(const char* event_id) {
  size_t length = strlen(event_id);
  if (length != event_id_length) {
    fprintf(stderr, event_id_length_msg, length, static_cast<int>(event_id_length));
    return -EINVAL;
  }
  size_t valid = strspn(event_id, event_id_alphabet);
  if (valid != event_id_length) {
    fprintf(stderr, event_id_char_msg, event_id[valid], valid, event_id_alphabet);
    return -EINVAL;
  }
  return 0;
}

}  // namespace

int validate_settings(const Settings& settings) {
  int r = check_classification(settings.classification);
  if (r != 0) return r;
  if (settings.severity < severity_min || settings.severity > severity_max) {
    fputs(severity_range_msg, stderr);
    return -EINVAL;
  }
  if (settings.event_id) return check_event_id(settings.event_id);
  return 0;
}
