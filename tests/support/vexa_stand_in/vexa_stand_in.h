/*
 * A stand-in for libvexa's six functions, for testing the programs that
 * call them. Nothing is delivered: each call is counted, optionally logged
 * as one line to a file, and answers the result chosen for the run.
 *
 * Results are chosen as "create=-12,0 send=-111": each function takes the
 * next value of its list per call and repeats the last one; functions not
 * named return 0. The names are config, create, event, payload and send;
 * create counts records, event and payload go by the record they are given,
 * config and send by their own calls. A builder's failure wins over the
 * chosen result, so a run with nothing chosen sees the builder's answers.
 *
 * Records come from a builder: by default one of labelled lines ("record 1",
 * "severity 2", "h5;"...) that show how a caller prints them; a caller that
 * wants real records plugs in the library's record code.
 */
#ifndef VEXA_STAND_IN_H
#define VEXA_STAND_IN_H

#include <stddef.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How records are made. create is given the record's number (from 1) and
   may hand out a partial record even when it fails. */
struct vexa_stand_in_builder {
  int (*create)(vx_record** record, int number, int severity, const char* classification,
                int record_version);
  int (*set_event_id)(vx_record* record, const char* event_id);
  int (*set_payload)(vx_record* record, const char* payload);
  void (*free_record)(vx_record* record);
};

struct vexa_stand_in_choices {
  const char* results;                         /* as above; null: every call returns 0 */
  const char* log_path;                        /* null: no log */
  const struct vexa_stand_in_builder* builder; /* null: labelled lines */
  /* Called with every record about to be sent; null: nothing. */
  void (*inspect_sent)(const vx_record* record);
};

/* What the calls of a run showed. */
struct vexa_stand_in_seen {
  int config_calls;
  int records_built;
  int live_records;
  int most_live_records; /* the most records held at one time */
  int send_calls;
  size_t sent_body_size; /* the body of the last record sent */
};

/* Clears what was seen and sets the choices for the next run. The strings
   must outlive the run. */
void vexa_stand_in_reset(const struct vexa_stand_in_choices* choices);

const struct vexa_stand_in_seen* vexa_stand_in_observed(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_STAND_IN_H */
