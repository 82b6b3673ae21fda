// The post-mortem report: last_run_report.json in the working directory,
// written at every exit ("atexit") and from the crash handler ("signal").
// The report is formatted into static memory and written with plain system
// calls; in the crash path every lock is only tried, and a report that is
// being written elsewhere is skipped with a note.
#pragma once
#include "runtime/report_sink.h"

void zoveve_post_mortem_dump(const char *reason, const void *platform_context);
// A member of the game's own (nothing in this program sets one).
void zoveve_post_mortem_set_game_section(void (*fn)(ReportSink *s));
// Holds or releases the report lock, for the crash drill of the tests.
void zoveve_post_mortem_lock_for_drill(bool hold);

// The work-RAM windows the report shows: name, address, length.
struct PostMortemWindow {
  const char *name;
  unsigned address, length;
};
extern const PostMortemWindow kPostMortemWindows[7];
