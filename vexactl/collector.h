// The collector end of an upload: systemd-journal-remote (or anything that
// takes the Journal Export Format on POST /upload), reached through libcurl
// over one connection kept alive from batch to batch.
#pragma once

#include <stddef.h>

namespace vexa {

struct CollectorSettings {
  const char* url;      // http:// or https://, host and port; /upload added
  const char* ca_file;  // the CAs that vouch for the collector; null: the system's
  const char* cert;     // client certificate and key, for a collector that asks
  const char* key;
};

// Longest URL accepted, /upload included.
constexpr size_t url_capacity = 2048;

// The URL to post to, from the one given: a scheme of http or https and a
// host are required; without a path, /upload is added. 0, or -EINVAL with
// the reason in *why.
int collector_url(const char* given, char* out, const char** why);

struct Collector;

// Why a post failed, in words: the HTTP status, or libcurl's account of it.
constexpr size_t cause_capacity = 512;

// Prepares the connection; null when libcurl cannot be set up (the cause
// in cause).
Collector* collector_open(const CollectorSettings& settings, char* cause);

// Writes the next piece of a post's body, at most cap bytes at out; the
// number written, 0 at the end of the body.
using BodyPiece = size_t (*)(char* out, size_t cap, void* context);

// Posts one batch of export entries, streamed (chunked) as body() makes
// them, so that the collector takes in the first while the next are read.
// 0 when the collector answered 2xx; otherwise -1 with the cause in cause
// ("HTTP status 503", "certificate verification failed: ...", "Couldn't
// connect to server: ...").
int collector_post(Collector* c, BodyPiece body, void* context, char* cause);

void collector_close(Collector* c);

}  // namespace vexa
