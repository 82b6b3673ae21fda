// A modal message box for the launcher's warnings (a wrong file type from a
// picker, for instance). Shown with SDL; where no box can be shown (no
// display, SDL refuses) the text goes to standard error instead.
#pragma once

// icon: "info", "warning" or "error" (null or anything else: "info"). The box
// has one "OK" button. Returns 1 when a box was shown, 0 when the message was
// printed to standard error instead. The text is always echoed to standard
// error as "[launcher] <title>: <message>" so it also reaches the log.
int launcher_message_box(const char *title, const char *message, const char *icon);

// Replaces the display step (null restores SDL): automation and tests route
// messages elsewhere so that nothing blocks on a modal box. The handler's
// result is returned by launcher_message_box.
typedef int (*LauncherMessageBoxFn)(const char *title, const char *message, const char *icon);
void launcher_message_box_set_handler(LauncherMessageBoxFn fn);
