// The Mods view's two sub-pages (installed packages, features) and the
// pieces they share. Everything goes through the mod runtime's provider
// table; every slot may be missing, and a missing action slot counts as a
// failed operation.
#pragma once
#include <string>
#include <vector>

#include "launcher_ui/launcher_theme.h"
#include "mods/mod_provider.h"

struct LauncherModel;

// The mods view's one-line result ("" = nothing to show).
const char *mods_status(void);
// The provider's last error, or "The mod operation failed.", as the status.
void mod_note_error(LauncherModel *m);

bool mod_text_matches(const char *query, const ZoveveLauncherCModPackage &package);
// The author line in pieces: plain text (url "") and link names with their
// addresses, in the order they are drawn.
struct ModAuthorPiece {
  std::string text, url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char *author, const ZoveveLauncherCModLink *links,
                                              int link_count);
void draw_linkified_mod_author(const char *author, const ZoveveLauncherCModLink *links, int link_count,
                               const LauncherTheme &t);
// A link to an http(s) address (the address in its tooltip); any other
// address is shown as plain text and never opened.
void draw_mod_link(const char *label, const char *url, const LauncherTheme &t);
bool draw_mod_text_option(const ZoveveLauncherCModOption &option, char *out);
bool draw_mod_integer_option(const ZoveveLauncherCModOption &option, char *out);
// The integer editor's arithmetic: the text read (min when it is no whole
// number), then clamped to [min, max] (min wins when max < min), then snapped
// down to the step grid from min (a step below 1 is 1).
int64_t mod_integer_parse(const char *text, int64_t min);
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step);

void draw_mod_packages(LauncherModel *m, const LauncherTheme &t);

struct ModFeatureListItem {
  int index;
  ZoveveLauncherCModFeature feature;
};
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// The features page's list for this frame: fetched into `rows`, hidden
// ones left out unless enabled, filtered by the search; `order` points at
// the kept rows in list order (a stable sort of pointers, so the large
// records never move).
void mod_feature_rows(LauncherModel *m, std::vector<ModFeatureListItem> &rows,
                      std::vector<const ModFeatureListItem *> &order);
void set_all_mod_features(LauncherModel *m, bool enable);
void draw_mod_feature_option(LauncherModel *m, const ZoveveLauncherCModFeature &feature,
                             const ZoveveLauncherCModOption &option);
void draw_mod_features(LauncherModel *m, const LauncherTheme &t);
