// Mod sets and the cosmetic allow-list: which enabled features affect the
// simulation (and so must match a host's), which only change presentation
// and may differ.
//
// A set is one line per enabled simulation feature: "id@version/feature"
// then " option=value" pairs by option id, lines by package id, "(none)\n"
// when empty. Values holding a blank, "@", "/", "=", "#", ";", "%" or a
// control byte are written with those bytes as %XX, and host values are
// decoded the same way, so no value can split or forge a line.
#pragma once
#include <cstdint>

#include "mods/mod_runtime.h"

namespace Zorvane {
struct Runtime;
struct Package;
struct Feature;
bool claim_admissible(Runtime &rt, const Package &p, const Feature &f);
bool cosmetic_allowed(Runtime &rt, const Package &p);
// Empties the allow-list (the runtime's initialisation).
void reset_cosmetic_allow();
}  // namespace Zorvane

extern "C" {
void snes_mod_runtime_set_cosmetic_allow_c(const char *text);
int snes_mod_runtime_get_cosmetic_allow_c(char *buffer, uint32_t capacity);
int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *buffer, uint32_t capacity);
int snes_mod_runtime_installed_rows_c(ModPlanRow *rows, int capacity);
int snes_mod_runtime_effective_set_c(char *buffer, int capacity);
int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, int capacity);
int snes_mod_runtime_exempted_packages_c(char *buffer, int capacity);
// Verdicts: 0 equal (adopt: adopted and saved), 1 missing package, 2
// missing version, 3 different or unusable, 4 local set too large.
int snes_mod_runtime_check_set_c(const char *host_set, char *message, int capacity);
int snes_mod_runtime_adopt_set_c(const char *host_set, char *message, int capacity);
}
