/*
 * Turns the library's verdicts into the program's messages, checking classification, then
 * severity, then the event id; only the first failure is reported.
 */
#include "validate.h"

#include <cerrno>
#include <cstdio>

#include "record_rules.h"
#include "recordgen_messages.h"

namespace {

using vexa_rules::class_verdict;

int check_classification(const char* classification) {
  switch (vexa_rules::check_classification(classification)) {
    case class_verdict::ok:
      return 0;
    case class_verdict::missing:
      fputs(class_required_msg, stderr);
      break;
    case class_verdict::size:
      // The limit is cast to int because class_size_msg formats it with %d.
      fprintf(stderr, class_size_msg, static_cast<int>(vexa_rules::class_max_length));
      break;
    case class_verdict::non_ascii:
      fputs(class_non_ascii_msg, stderr);
      break;
    case class_verdict::part_too_long:
      fprintf(stderr, class_part_msg, static_cast<int>(vexa_rules::class_part_max));
      break;
    case class_verdict::slashes:
      fputs(class_slashes_msg, stderr);
      break;
  }
  return -EINVAL;
}

int check_event_id(const char* event_id) {
  const vexa_rules::event_id_verdict v = vexa_rules::check_event_id(event_id);
  if (v.ok) return 0;
  // A wrong length is reported first; only with the right length is the character message used,
  // which indexes event_id at the verdict's position.
  if (v.length != vexa_rules::event_id_length)
    fprintf(stderr, event_id_length_msg, v.length, static_cast<int>(vexa_rules::event_id_length));
  else
    fprintf(stderr, event_id_char_msg, event_id[v.position], v.position,
            vexa_rules::event_id_alphabet);
  return -EINVAL;
}

}  // namespace

int validate_settings(const Settings& settings) {
  int r = check_classification(settings.classification);
  if (r != 0) return r;
  if (!vexa_rules::severity_valid(settings.severity)) {
    fputs(severity_range_msg, stderr);
    return -EINVAL;
  }
  // The event id is optional; when it is unset only the first two checks apply.
  if (settings.event_id) return check_event_id(settings.event_id);
  return 0;
}
