// The game's section of the host's in-game settings menu: presentation
// filter, language, hold-to-advance, the MSU-1 soundtrack, the cheats, the
// completion percentage and all 50 Ambriths, plus the Spanish forms of the
// menu's texts. Every change is also kept as the player's mod choice.
#include <cstdio>
#include <cstring>

#include "game/qov_game.h"
#include "game/qov_i18n.h"
#include "game/qov_ngplus.h"
#include "host/present_filter.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_ra.h"
#include "host/snes_settings_menu.h"
#include "machine/msu1.h"
#include "mods/mod_runtime.h"

namespace {

// The index is the menu's choice number, so the order must match kLangChoices. Entry 0 also stands
// for a language that is not in the list.
const char *const kLangCodes[4] = {"original", "es", "fr", "de"};
// Read only for choices other than 0, since AdvanceSet turns the feature off for 0. The first
// entry just keeps the index equal to the choice.
const char *const kAdvanceIds[4] = {"normal", "slow", "normal", "fast"};
const char *const kScalingChoices[3] = {"ORIGINAL", "SHARP PIXELS", "SMOOTH (XBR)"};
// The texts are UTF-8 bytes. The French one is split in two because a hex escape takes in the hex
// digits after it, and the A would become part of \x87.
const char *const kLangChoices[4] = {"ENGLISH", "ESPA\xC3\x91OL", "FRAN\xC3\x87" "AIS", "DEUTSCH"};
const char *const kAdvanceChoices[4] = {"OFF", "SLOW", "NORMAL", "FAST"};

// Stays -1 until a language is picked in the menu; until then LangGet works out the choice from
// the running language.
int g_lang_choice = -1;
// Stays -1 until MsuGet first asks the mod runtime or MsuSet stores a choice.
int g_msu = -1;

// Pairs of menu text and Spanish form. The lookup compares whole strings, so a label changed in
// QovSettingsInstall must be changed here too or it loses its translation.
const char *const kEs[][2] = {
    {"SETTINGS", "AJUSTES"},
    {"SELECT", "ELEGIR"},
    {"LEFT/RIGHT CHANGE", "IZQ/DER CAMBIA"},
    {"BACK TO GAME", "VOLVER AL JUEGO"},
    {"APPLIES ON THE NEXT LAUNCH", "SE APLICA AL REINICIAR"},
    {"PRESS A AGAIN", "PULSA A OTRA VEZ"},
    {"ON", "S\xC3\x8D"},
    {"OFF", "NO"},
    {"DISPLAY", "PANTALLA"},
    {"FULLSCREEN", "PANTALLA COMPLETA"},
    {"FPS COUNTER", "CONTADOR DE FPS"},
    {"HD MODE 7", "MODO 7 EN HD"},
    {"COMPANION SCREEN", "PANTALLA COMPA\xC3\x91" "ERA"},
    {"DUAL", "DOBLE"},
    {"FLIP GRIP", "FLIP GRIP"},
    {"FLIP GRIP R", "FLIP GRIP R"},
    {"AUDIO", "SONIDO"},
    {"VOLUME", "VOLUMEN"},
    {"RETROACHIEVEMENTS", "RETROACHIEVEMENTS"},
    {"ACHIEVEMENTS", "LOGROS"},
    {"SYSTEM", "SISTEMA"},
    {"SAVE STATES", "ESTADOS GUARDADOS"},
    {"RESET GAME", "REINICIAR JUEGO"},
    {"QUIT GAME", "SALIR DEL JUEGO"},
    {"HD SCALING", "ESCALADO HD"},
    {"ORIGINAL", "ORIGINAL"},
    {"SHARP PIXELS", "P\xC3\x8DXELES N\xC3\x8DTIDOS"},
    {"SMOOTH (XBR)", "SUAVE (XBR)"},
    {"LANGUAGE", "IDIOMA"},
    {"HOLD TO ADVANCE TEXT", "MANTENER PARA AVANZAR"},
    {"SLOW", "LENTO"},
    {"NORMAL", "NORMAL"},
    {"FAST", "R\xC3\x81PIDO"},
    {"MSU-1 SOUNDTRACK", "BANDA SONORA MSU-1"},
    {"CHEATS (ACHIEVEMENTS OFF)", "TRUCOS (SIN LOGROS)"},
    {"INFINITE HP", "VIDA INFINITA"},
    {"DP 99", "DP 99"},
    {"STATS BOOST", "MEJORA DE ESTAD\xC3\x8DSTICAS"},
    {"ALL 50 AMBRITHS", "LAS 50 AMBRITHS"},
    {"GAME COMPLETED", "JUEGO COMPLETADO"},
};

// Gives nullptr when the language is not Spanish and when the text has no pair, as with the
// section's own title.
const char *Translate(const char *text) {
  const char *lang = QovI18nLanguage();
  if (!text || !lang || strcmp(lang, "es") != 0) return nullptr;
  for (const auto &pair : kEs)
    if (!strcmp(pair[0], text)) return pair[1];
  return nullptr;
}

void CompletionText(void *, int, char *buf, size_t size) {
  int p = QovCompletionPercent();
  if (p < 0)
    snprintf(buf, size, "-");
  else
    snprintf(buf, size, "%d%%", p);
}

int ScalingGet(void *) { return PresentFilter_Get(); }
// Sets the filter first, then stores the choice: 0 disables the feature, 1 stores "sharp" and 2
// stores "smooth".
void ScalingSet(void *, int choice) {
  PresentFilter_Set(choice);
  if (choice == 0)
    snes_mod_runtime_persist_feature_c("qov.graphics", "hd", 0, nullptr, nullptr);
  else
    snes_mod_runtime_persist_feature_c("qov.graphics", "hd", 1, "filter", choice == 2 ? "smooth" : "sharp");
}

// The search starts at 1 because "original", an unknown language and a null one all end up as 0.
int DerivedLang(void) {
  const char *l = QovI18nLanguage();
  for (int i = 1; i < 4; i++)
    if (l && !strcmp(l, kLangCodes[i])) return i;
  return 0;
}
int LangGet(void *) { return g_lang_choice >= 0 ? g_lang_choice : DerivedLang(); }
void LangSet(void *, int choice) {
  int cur = g_lang_choice >= 0 ? g_lang_choice : DerivedLang();
  int d = choice - cur;
  // The direction of the change, taken modulo 4 so that wrapping works. From 0 to 3 or -1, d is 3
  // or -1 and step is -1; from 3 to 0 or 4, d is -3 or 1 and step is 1.
  int step = ((d % 4) + 4 + 4) % 4 == 3 ? -1 : 1;
  choice = ((choice % 4) + 4) % 4;
  // Skips unavailable languages in the direction of travel: with es and fr missing, going right
  // from 0 lands on 3. Four steps lead back to the first candidate, so the next line has to test
  // availability again.
  for (int i = 0; i < 4 && !QovI18nAvailable(kLangCodes[choice]); i++) choice = (choice + step + 4) % 4;
  if (!QovI18nAvailable(kLangCodes[choice]) || QovRandomizerActive()) return;
  g_lang_choice = choice;
  QovI18nSetLanguage(kLangCodes[choice]);
  // One function keeps language.txt and the package's feature together.
  QovI18nPersist(kLangCodes[choice]);
}

int AdvanceGet(void *) { return QovHoldAdvanceGet(); }
void AdvanceSet(void *, int choice) {
  QovHoldAdvanceSet(choice);
  if (choice == 0)
    snes_mod_runtime_persist_feature_c("qov.enhancements", "hold_advance", 0, nullptr, nullptr);
  else
    snes_mod_runtime_persist_feature_c("qov.enhancements", "hold_advance", 1, "speed", kAdvanceIds[choice & 3]);
}

int MsuGet(void *) {
  if (g_msu < 0) g_msu = snes_mod_runtime_feature_enabled_c("qov.enhancements", "msu1") ? 1 : 0;
  return g_msu;
}
// Updates the cached value, so the row shows the new choice straight away, and stores it. The row
// is marked next_launch in QovSettingsInstall.
void MsuSet(void *, int on) {
  g_msu = on ? 1 : 0;
  snes_mod_runtime_persist_feature_c("qov.enhancements", "msu1", g_msu, nullptr, nullptr);
}

// ctx points to nothing: it carries the cheat number, 0 to 2, that QovSettingsInstall casts into
// it.
int CheatGet(void *ctx) { return QovCheatGet((int)(intptr_t)ctx); }
void CheatSet(void *ctx, int on) { QovCheatSet((unsigned)(intptr_t)ctx, on ? 1 : 0); }

void ActJewels(void *, const SettingsMenuItem *) {
  // A negative result skips the block, so achievements are not turned off by this call.
  if (QovInventoryAllAmbriths() >= 0) SnesRa_SetBlocked("cheats are on");
}

// Serves rows that need only these fields. Rows that use format, action, confirm or next_launch
// fill a SettingsMenuItem themselves.
void Add(uint32_t kind, const char *label, int (*get)(void *) = nullptr, void (*set)(void *, int) = nullptr,
         const char *const *choices = nullptr, int count = 0, void *ctx = nullptr) {
  SettingsMenuItem it{};
  it.kind = kind;
  it.label = label;
  it.get = get;
  it.set = set;
  it.choices = choices;
  it.count = count;
  it.ctx = ctx;
  snes_settings_menu_add(&it);
}

}  // namespace

void QovSettingsInstall(void) {
  snes_ui_set_translator(Translate);
  Add(kSettingsHeader, "QUILLANE OF VORN");
  SettingsMenuItem done{};
  done.kind = kSettingsInfo;
  done.label = "GAME COMPLETED";
  done.format = CompletionText;
  snes_settings_menu_add(&done);
  Add(kSettingsChoice, "HD SCALING", ScalingGet, ScalingSet, kScalingChoices, 3);
  Add(kSettingsChoice, "LANGUAGE", LangGet, LangSet, kLangChoices, 4);
  Add(kSettingsChoice, "HOLD TO ADVANCE TEXT", AdvanceGet, AdvanceSet, kAdvanceChoices, 4);
  if (msu1_available()) {
    SettingsMenuItem msu{};
    msu.kind = kSettingsToggle;
    msu.label = "MSU-1 SOUNDTRACK";
    msu.get = MsuGet;
    msu.set = MsuSet;
    msu.next_launch = 1;
    snes_settings_menu_add(&msu);
  }
  Add(kSettingsHeader, "CHEATS (ACHIEVEMENTS OFF)");
  Add(kSettingsToggle, "INFINITE HP", CheatGet, CheatSet, nullptr, 0, (void *)(intptr_t)0);
  Add(kSettingsToggle, "DP 99", CheatGet, CheatSet, nullptr, 0, (void *)(intptr_t)1);
  Add(kSettingsToggle, "STATS BOOST", CheatGet, CheatSet, nullptr, 0, (void *)(intptr_t)2);
  SettingsMenuItem jewels{};
  jewels.kind = kSettingsAction;
  jewels.label = "ALL 50 AMBRITHS";
  jewels.action = ActJewels;
  jewels.confirm = 1;
  snes_settings_menu_add(&jewels);
}

// Drops only the two cached values. Choices already persisted are left alone, and the getters ask
// the runtime again.
void QovSettingsResetForTest(void) {
  g_lang_choice = -1;
  g_msu = -1;
}
