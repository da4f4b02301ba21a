/*
 * The stand-in as a shared libvexa.so.4, chosen by the tests through
 * LD_LIBRARY_PATH: the results come from VEXA_DOUBLE_RESULTS and every call
 * is appended to the file named by VEXA_DOUBLE_LOG, so that a test can
 * check the order and the arguments of the calls.
 */
#include <stdlib.h>

#include "vexa_stand_in.h"

__attribute__((constructor)) static void choose_from_environment(void) {
  const struct vexa_stand_in_choices choices = {
      .results = getenv("VEXA_DOUBLE_RESULTS"),
      .log_path = getenv("VEXA_DOUBLE_LOG"),
      .builder = NULL,
      .inspect_sent = NULL,
  };
  vexa_stand_in_reset(&choices);
}
