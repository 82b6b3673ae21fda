// Small process-wide launcher services: start-up timing marks on standard
// error and the player moderation list "moderation.ini".
#pragma once
#include <stddef.h>

// Prints "[boot-timing] ..." lines when PSX_LAUNCHER_BOOT_TIMING (or, when
// that is unset or empty, ZUZ_BOOT_TIMING) is set and does not start with
// "0". The variables are read once, on the first call.
void launcher_boot_timing_mark(const char *label);
// Forgets the first reading so that tests can switch timing on and off.
void launcher_boot_timing_reset_for_tests(void);

// The moderation list: up to 512 entries of account id, display label and
// level (1 ignored, 2 blocked), kept in "moderation.ini" of a folder. The
// loader reads whole lines; a line of kModerationLineSize bytes or more is
// skipped with a message, and a leading byte-order mark is passed over.
enum { kModerationMaxEntries = 512, kModerationIdSize = 40, kModerationLabelSize = 64, kModerationLineSize = 512 };
void zoveve_moderation_load(const char *directory);
int zoveve_moderation_save(void);
int zoveve_moderation_level(const char *id);
int zoveve_moderation_is_ignored(const char *id);
int zoveve_moderation_is_blocked(const char *id);
// Adds, changes (level 1 or 2) or removes (level 0) an entry. Ids and labels
// are cut to their sizes between UTF-8 characters. An id holding "=", a line
// break or another control byte, a blank at either end, or starting with
// "#", ";" or "[" is refused: the file could not hold it. Control bytes of a
// label become blanks. What the list holds always saves and reads back the same.
void zoveve_moderation_set(const char *id, const char *label, int level);
int zoveve_moderation_count(void);
// 1 with the entry's fields copied (each output may be NULL), 0 outside the list.
int zoveve_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size, int *level);
// The ids of blocked entries, at most `capacity`; returns how many were written.
int zoveve_moderation_blocked_list(char (*ids)[kModerationIdSize], int capacity);
