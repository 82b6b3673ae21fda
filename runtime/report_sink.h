// A text buffer the reports are formatted into. It lives in static memory
// so that the crash path writes a report without allocating; what does not
// fit is dropped and marked.
#pragma once
#include <cstddef>

struct ReportSink {
  char *buf;
  size_t cap;
  size_t len;
  bool overflow;
  bool crash;  // written from the crash handler: locks are only tried
};

void report_printf(ReportSink *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// A JSON string (quotes included) of at most `limit` escaped characters.
void report_json_string(ReportSink *s, const char *text, size_t limit);
