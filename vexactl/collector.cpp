/*
 * Posts batches of journal export entries to a collector over HTTP or HTTPS with one libcurl easy
 * handle, reused for every post so its connection can stay open. collector_url checks and
 * completes the URL before anything else. collector_open builds the handle and its header list,
 * and collector_post installs the caller's body callback and runs the transfer, which pulls the
 * body through read_body. collector_close frees it all. The Collector is shared between a post and
 * the libcurl callbacks it triggers.
 */
#include "collector.h"

#include <curl/curl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vexa {

// Allocated with calloc, so headers starts null, which curl_slist_append takes as an empty list,
// and a half-built Collector can still go to collector_close.
struct Collector {
  CURL* curl;
  struct curl_slist* headers;
  // libcurl writes its message for a failed transfer here; collector_post empties it before each
  // transfer so a message from an earlier batch is never reported again.
  char error[CURL_ERROR_SIZE];
  // Set by each collector_post and read only by read_body during that transfer.
  BodyPiece body;
  void* body_context;
};

namespace {

constexpr const char upload_path[] = "/upload";
// Chunked encoding lets the body go out without its length being known up front.
constexpr const char* request_headers[] = {
    "Content-Type: application/vnd.fdo.journal",
    "Transfer-Encoding: chunked",
    "Expect:",
};
constexpr const char* accepted_schemes[] = {"http://", "https://"};

// A collector that takes the connection and then says nothing is given up
// on after these; a batch of the default size takes well under a second.
constexpr long connect_seconds = 10;
constexpr long stalled_seconds = 30;

// The collector's answer body is not needed; claiming every byte keeps libcurl from treating the
// write as failed.
size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// When body returns 0, the chunked body ends and with it the request.
size_t read_body(char* out, size_t size, size_t count, void* context) {
  Collector* c = static_cast<Collector*>(context);
  return c->body(out, size * count, c->body_context);
}

void cause_of(const Collector* c, CURLcode code, char* cause) {
  // libcurl's specific message in the error buffer is preferred; the generic text for the code is
  // the fallback.
  const char* detail = c->error[0] ? c->error : curl_easy_strerror(code);
  // Named apart: it is the one failure that asks the reader to look at
  // certificates rather than at the network.
  bool verification = code == CURLE_PEER_FAILED_VERIFICATION;
  snprintf(cause, cause_capacity, "%s%s", verification ? "certificate verification failed: " : "",
           detail);
}

}  // namespace

int collector_url(const char* given, char* out, const char** why) {
  const char* rest = nullptr;
  for (const char* scheme : accepted_schemes) {
    size_t n = strlen(scheme);
    if (strncmp(given, scheme, n) == 0) rest = given + n;
  }
  if (!rest) {
    *why = "the URL must start with http:// or https://";
    return -EINVAL;
  }
  // The check covers the whole URL, the scheme included.
  for (const char* p = given; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7f) {
      *why = "the URL holds a space, a control byte or a byte that is not ASCII";
      return -EINVAL;
    }
  }
  const char* host_end = strchr(rest, '/');
  if (host_end == rest || *rest == '\0') {
    *why = "the URL names no host";
    return -EINVAL;
  }
  size_t length = strlen(given);
  bool add_path = !host_end || host_end[1] == '\0';
  if (host_end && host_end[1] == '\0') --length;  // "http://host:port/"
  if (length + (add_path ? sizeof upload_path : 1) > url_capacity) {
    *why = "the URL is too long";
    return -EINVAL;
  }
  memcpy(out, given, length);
  out[length] = '\0';
  if (add_path) strcat(out, upload_path);
  return 0;
}

Collector* collector_open(const CollectorSettings& settings, char* cause) {
  Collector* c = static_cast<Collector*>(calloc(1, sizeof(Collector)));
  if (!c) {
    snprintf(cause, cause_capacity, "%s", strerror(ENOMEM));
    return nullptr;
  }
  c->curl = curl_easy_init();
  // No "Expect: 100-continue": the collector takes the body at once, and
  // waiting for the interim answer would cost every batch a round trip.
  bool headers_made = true;
  for (const char* header : request_headers) {
    // A failed append leaves the list as it was, so what was already built is still freed by
    // collector_close.
    struct curl_slist* more = curl_slist_append(c->headers, header);
    headers_made = headers_made && more;
    if (more) c->headers = more;
  }
  if (!c->curl || !headers_made) {
    snprintf(cause, cause_capacity, "cannot set up libcurl");
    collector_close(c);
    return nullptr;
  }
  CURL* curl = c->curl;
  curl_easy_setopt(curl, CURLOPT_URL, settings.url);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, c->headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, c->error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
  curl_easy_setopt(curl, CURLOPT_READDATA, c);
  // Keeps libcurl from using signals, which other threads of the process could otherwise receive.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_seconds);
  // Together with the next setting, a transfer that moves less than 1 byte per second for
  // stalled_seconds is aborted.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stalled_seconds);
  // Both the peer's certificate and its host name are checked.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file);
  if (settings.cert) curl_easy_setopt(curl, CURLOPT_SSLCERT, settings.cert);
  if (settings.key) curl_easy_setopt(curl, CURLOPT_SSLKEY, settings.key);
  return c;
}

int collector_post(Collector* c, BodyPiece body, void* context, char* cause) {
  c->error[0] = '\0';
  c->body = body;
  c->body_context = context;
  // Blocks until the whole body has been pulled through read_body and the answer has been read.
  CURLcode code = curl_easy_perform(c->curl);
  if (code != CURLE_OK) {
    cause_of(c, code, cause);
    return -1;
  }
  long status = 0;
  curl_easy_getinfo(c->curl, CURLINFO_RESPONSE_CODE, &status);
  // Only a completed transfer gets here; any status outside 2xx, a redirect included, counts as
  // failure.
  if (status < 200 || status > 299) {
    snprintf(cause, cause_capacity, "HTTP status %ld", status);
    return -1;
  }
  return 0;
}

void collector_close(Collector* c) {
  // Takes null, and also a partly built Collector from collector_open.
  if (!c) return;
  if (c->curl) curl_easy_cleanup(c->curl);
  curl_slist_free_all(c->headers);
  free(c);
}

}  // namespace vexa
