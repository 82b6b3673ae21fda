// Achievements glue: identifies the loaded ROM by the client library's SNES
// hash, lets the library watch work RAM and battery RAM every frame, shows
// unlocks on screen, keeps the login token for the next start, and lets the
// game layer block achievements for the session.
//
// Without a network transport (RaHttp_Available() == 0, this build) no
// client is ever created and the status reads "Not available in this build
// (no network support)".
//
// Every call belongs to the main thread. The library's completions run on
// the request worker; the on-screen messages they raise wait for the next
// SnesRa_Frame or SnesRa_Idle.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherAchievementsApi;

// Keeps the application name and version (NULL keeps the previous ones) and
// creates the client when the transport is available; starts a token login
// when the token file holds one.
void SnesRa_Init(const char *app_name, const char *version);
// Achievements switched on for a ROM (start-up, the settings row): Init with
// the window title and the game's version ("dev" when it has none), then
// LoadGameFromFile.
void SnesRa_StartForRom(const char *rom_path);
// Starts a password login (creating the client first when needed). Returns
// the library's request handle, or NULL when nothing was started.
void *SnesRa_Login(const char *user, const char *password);
// Hashes the ROM file, prints "[ra] ROM hash <hex>" and asks for the game
// (at once when logged in and not blocked, else after the login).
void SnesRa_LoadGameFromFile(const char *rom_path);
// A non-empty reason makes the session ineligible: the game status becomes
// the reason, a loaded game is unloaded and a waiting request dropped. An
// empty reason (or NULL) only clears the stored reason.
void SnesRa_SetBlocked(const char *reason);
void SnesRa_Logout(void);
void SnesRa_SetEnabled(int enabled);
int SnesRa_Enabled(void);
int SnesRa_LoggedIn(void);
void SnesRa_Status(char *buffer, size_t size);
void SnesRa_GameStatus(char *buffer, size_t size);
// Per rendered frame: resets the library's game state after a state load or
// machine reset, then lets it evaluate the frame.
void SnesRa_Frame(void);
// Background work while a modal menu or screen runs.
void SnesRa_Idle(void);
void SnesRa_Shutdown(void);
// Shutdown, then back to the state of a fresh start: switched off, not
// blocked, no game request, the initial status texts.
void SnesRa_Reset(void);

// The library's view of memory: 0x00000-0x1FFFF work RAM, from 0x20000 the
// battery RAM (up to 0x80000 bytes). Stops at the first address outside
// both; reads nothing while no machine exists. Returns the bytes read.
uint32_t SnesRa_ReadMemory(uint32_t address, uint8_t *buffer, uint32_t count);

// The blocking reason ("" when not blocked).
void SnesRa_BlockedReason(char *buffer, size_t size);
// Where the login token is kept; NULL restores "retroachievements.token"
// beside the program (else in the working directory).
void SnesRa_SetTokenPath(const char *path);
void SnesRa_TokenPath(char *buffer, size_t size);

// The token file as the glue reads and writes it (never shown anywhere):
// the user name (up to 127 characters) and the token (up to 255), carriage
// returns and line feeds removed. Load gives 1 when both are present;
// Store gives 1 when the file was replaced.
int SnesRa_LoadToken(char user[128], char token[256]);
int SnesRa_StoreToken(const char *user, const char *token);

// The launcher's entries.
int LauncherRaGetEnabled(void);
void LauncherRaSetEnabled(int enabled);
void *LauncherRaLogin(const char *user, const char *password);

extern const LauncherAchievementsApi kLauncherAchievements;
