/*
 * Keeps gamepad mappings in memory and in an ini file, with one store per console layout, found by
 * its PadBindSpec pointer. The binding calls go through open_store, which reads the file on first
 * use and then answers from memory until the path changes or init forces a new read. Calls that
 * change a pad find or make its slot, edit it and pass the store to write_store, which rebuilds
 * the store's own sections and carries the other sections over. Queries make no slot, yet opening
 * the store can still create or rewrite the file.
 */
#include "binds/pad_binds.h"

#include <SDL3/SDL_gamepad.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binds/binds_file.h"

namespace {
// Paired by index with kPsxDefaults; the index is also the action number that callers pass to set
// and label. Names must stay lowercase, since load lowercases a key before comparing it.
const char *const kPsxActions[24] = {"up",    "down",  "left",    "right",  "triangle", "circle", "cross",
                                     "square", "l1",   "l2",      "r1",     "r2",       "l3",     "r3",
                                     "start", "select", "ls_up",  "ls_down", "ls_left", "ls_right", "rs_up",
                                     "rs_down", "rs_left", "rs_right"};
// Sources use SDL's gamepad names, with a trailing - or + for one direction of an axis. The
// triggers stand here without a sign, while nlv_pad_binds_set writes one, as in "lefttrigger+";
// load keeps either form as it stands.
const char *const kPsxDefaults[24] = {"dpup",  "dpdown",       "dpleft",       "dpright",      "y",
                                      "b",     "a",            "x",            "leftshoulder", "lefttrigger",
                                      "rightshoulder", "righttrigger", "leftstick", "rightstick", "start",
                                      "back",  "lefty-",       "lefty+",       "leftx-",       "leftx+",
                                      "righty-", "righty+",    "rightx-",      "rightx+"};
// When no line of the file starts with one of these, open_store rewrites it, which adds the ls_
// and rs_ keys, so the next load finds them.
const char *const kPsxPrefixes[] = {"ls_", "rs_", nullptr};
const char *const kSnesActions[12] = {"up", "down", "left", "right", "select", "start",
                                      "a",  "b",    "x",    "y",     "l",      "r"};
// The face buttons are matched by position, not by letter: SNES A sits on the right, where SDL's
// name is "b", and SNES X on top, where it is "y".
const char *const kSnesDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                       "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
// The D-pad sits at indices 4 to 7, which kN64PadSpec repeats as its cardinal range; moving these
// entries means changing the spec too.
const char *const kN64Actions[18] = {"a",        "b",         "z",       "start",    "dpad_up",    "dpad_down",
                                     "dpad_left", "dpad_right", "l",      "r",        "c_up",       "c_down",
                                     "c_left",   "c_right",   "stick_up", "stick_down", "stick_left", "stick_right"};
const char *const kN64Defaults[18] = {"a",       "b",        "lefttrigger+", "start",   "dpup",    "dpdown",
                                      "dpleft",  "dpright",  "leftshoulder", "rightshoulder", "righty-", "righty+",
                                      "rightx-", "rightx+",  "lefty-",       "lefty+",  "leftx-",  "leftx+"};

// One remembered pad. The guid is lowercase hex, and an empty mapping entry means no source, which
// the file spells "none".
struct Slot {
  char guid[40];
  char name[64];
  // Nonzero keeps nlv_pad_binds_remember from replacing a name that is not empty.
  int name_custom;
  int deadzone;
  char mapping[24][48];
  bool in_use;
};

// A null spec marks a free entry. Opening the same spec with another path reuses the entry and
// replaces what it holds.
struct PadBindStore {
  const PadBindSpec *spec;
  // The [mapping] section: it seeds new slots and stands in for a pad's empty entries in
  // nlv_pad_binds_label.
  char current[24][48];
  Slot slots[kPadBindDevices];
  char path[1024];
  bool loaded;
  bool writable;  // false when the file exists but could not be read
};

// Static storage starts zeroed, so the entries begin free. An entry is never given back, so the
// limit is on the number of different specs used in one run.
PadBindStore s_stores[NLV_PAD_MAX_STORES];

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and a plain char can be negative for
  // UTF-8 bytes, hence the cast.
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

void copy(char *out, size_t size, const std::string &s) { snprintf(out, size, "%s", s.c_str()); }

bool hex_guid(const char *g) {
  // Slot::guid holds 39 characters and a terminator. A longer text would be cut by copy and then
  // no longer match in find_slot.
  if (!g || !*g || strlen(g) > 39) return false;
  for (const char *c = g; *c; c++)
    if (!isxdigit((unsigned char)*c)) return false;
  return true;
}

// Ignores case, because make_slot stores the guid in lowercase and the query is lowered here. A
// null guid becomes "", which matches no used slot.
Slot *find_slot(PadBindStore *st, const char *guid) {
  std::string g = lower(guid ? guid : "");
  for (Slot &s : st->slots)
    if (s.in_use && g == s.guid) return &s;
  return nullptr;
}

// Returns the pad's slot, or fills the first free one. Null means the guid is not hex or the 16
// slots are taken. The new slot lives in memory until a caller runs write_store.
Slot *make_slot(PadBindStore *st, const char *guid) {
  if (!hex_guid(guid)) return nullptr;
  if (Slot *s = find_slot(st, guid)) return s;
  for (Slot &s : st->slots) {
    if (s.in_use) continue;
    s = Slot{};
    s.in_use = true;
    copy(s.guid, sizeof(s.guid), lower(guid));
    s.deadzone = st->spec->deadzone;
    // An action without a source in [mapping] starts from the built-in default instead: with "l1 =
    // none" there, a new PlayStation slot gets "leftshoulder".
    for (int i = 0; i < st->spec->count; i++)
      copy(s.mapping[i], sizeof(s.mapping[i]), st->current[i][0] ? st->current[i] : st->spec->defaults[i]);
    return &s;
  }
  return nullptr;
}

// Puts a cardinal action back to its default when its source is another
// cardinal's default that the other action still holds (two directions
// on one input).
bool heal(const PadBindSpec *sp, char (*map)[48]) {
  // Example: with down set to "dpup" while up still holds "dpup", down returns to "dpdown". A full
  // swap, up on "dpdown" and down on "dpup", stays, since neither action holds its own default.
  // Repairs are made in place, so a later action is compared with those already put back.
  bool changed = false;
  for (int i = sp->cardinal_start; i < sp->cardinal_start + sp->cardinal_count; i++) {
    if (!map[i][0] || !strcmp(map[i], sp->defaults[i])) continue;
    for (int j = sp->cardinal_start; j < sp->cardinal_start + sp->cardinal_count; j++) {
      if (j == i || strcmp(sp->defaults[j], map[i]) || strcmp(map[j], sp->defaults[j])) continue;
      copy(map[i], 48, sp->defaults[i]);
      changed = true;
      break;
    }
  }
  return changed;
}

int key_width(const PadBindSpec *sp) {
  if (sp->key_width > 0) return sp->key_width;
  // 11 is the length of "name_custom", the longest key that write_store adds to the action names.
  int w = 11;
  for (int i = 0; i < sp->count; i++) w = std::max<int>(w, (int)strlen(sp->actions[i]));
  return w;
}

// Tells which sections write_store replaces. The name must already be lowercase; rfind from
// position 0 tests for a prefix.
bool store_section(const std::string &name) {
  return name == "gamepads" || name == "mapping" || name.rfind("mapping.", 0) == 0;
}

// Rebuilds the file as kept lines first, then [gamepads], [mapping] and one section per used slot.
// The result tells whether the file was written; the change in memory stays either way.
bool write_store(PadBindStore *st) {
  if (!st->writable) {
    fprintf(stderr, "[pad_binds] %s cannot be read; not changed\n", st->path);
    return false;
  }
  const PadBindSpec *sp = st->spec;
  std::vector<std::string> old;
  // Read again just before writing, so that changes made to other sections since the load are
  // carried over.
  BindsReadResult r = binds_read_lines(st->path, &old);
  if (r == kBindsReadFailed) {
    fprintf(stderr, "[pad_binds] %s cannot be read; not changed\n", st->path);
    return false;
  }
  std::string out;
  bool in_store = false;
  for (const std::string &raw : old) {
    std::string t = binds_trim(raw), name;
    // The flag holds until the next header, so a store section is dropped with its header, keys
    // and comments, while lines before the first header are kept. Blank lines go too.
    if (binds_section_header(t, &name)) in_store = store_section(lower(name));
    if (in_store || t.empty()) continue;
    out += raw + "\n";
  }
  // The header text is used when nothing was kept, as for a new file; otherwise the kept lines
  // already hold what stands at the top.
  if (out.empty()) out = sp->header;
  int w = key_width(sp);
  char line[256];
  std::string pads;
  // A pad without a name gets no line here, but its [mapping.<guid>] section still brings it back
  // on load.
  for (const Slot &s : st->slots)
    if (s.in_use && s.name[0]) pads += std::string(s.guid) + " = " + s.name + "\n";
  if (!pads.empty()) out += "[gamepads]\n" + pads + "\n";
  out += "[mapping]\n";
  for (int i = 0; i < sp->count; i++) {
    // An empty source has to be written as "none": if the key were left out, load would keep the
    // default for it.
    snprintf(line, sizeof(line), "%-*s = %s\n", w, sp->actions[i], st->current[i][0] ? st->current[i] : "none");
    out += line;
  }
  out += "\n";
  for (const Slot &s : st->slots) {
    if (!s.in_use) continue;
    out += std::string("[mapping.") + s.guid + "]\n";
    snprintf(line, sizeof(line), "%-*s = %d\n%-*s = %d\n", w, "deadzone", s.deadzone, w, "name_custom", s.name_custom);
    out += line;
    for (int i = 0; i < sp->count; i++) {
      snprintf(line, sizeof(line), "%-*s = %s\n", w, sp->actions[i], s.mapping[i][0] ? s.mapping[i] : "none");
      out += line;
    }
    out += "\n";
  }
  if (!binds_write_text(st->path, out)) {
    fprintf(stderr, "[pad_binds] %s could not be written; left as it was\n", st->path);
    return false;
  }
  return true;
}

// Fills the store from st->path, starting from defaults so that a missing file or key still leaves
// a usable mapping. The two flags let open_store decide whether to write the file back.
void load(PadBindStore *st, bool *missing, bool *has_prefix) {
  const PadBindSpec *sp = st->spec;
  for (int i = 0; i < sp->count; i++) copy(st->current[i], 48, sp->defaults[i]);
  // A store can be loaded again, so slots from the earlier path or read must go first.
  for (Slot &s : st->slots) s = Slot{};
  std::vector<std::string> lines;
  BindsReadResult r = binds_read_lines(st->path, &lines);
  *missing = r == kBindsReadMissing;
  // A file that exists but could not be read leaves defaults in memory; this flag then stops
  // write_store from replacing its contents with them.
  st->writable = r != kBindsReadFailed;
  *has_prefix = false;
  std::string section;
  Slot *slot = nullptr;
  for (const std::string &raw : lines) {
    std::string lead = raw.substr(0, 255);
    size_t b = lead.find_first_not_of(" \t");
    // Tested before comments and sections are sorted out, so a matching start counts in whichever
    // section the line stands.
    if (sp->prefixes && b != std::string::npos)
      for (const char *const *p = sp->prefixes; *p; p++) *has_prefix |= lead.compare(b, strlen(*p), *p) == 0;
    std::string t = binds_trim(lead), name;
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (binds_section_header(t, &name)) {
      section = lower(name);
      slot = nullptr;
      // Skips the 8 characters of "mapping." to reach the guid. When no slot can be had, slot
      // stays null and the keys of the section are passed over.
      if (section.rfind("mapping.", 0) == 0) slot = make_slot(st, section.c_str() + 8);
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = lower(binds_trim(t.substr(0, eq))), value = binds_trim(t.substr(eq + 1));
    // The key is the guid here. Since [gamepads] is written before the pad sections, it is often
    // what makes the slot, and the later section then fills in the mapping.
    if (section == "gamepads") {
      if (Slot *s = make_slot(st, key.c_str())) copy(s->name, sizeof(s->name), binds_clean_value(value.c_str()));
      continue;
    }
    bool cur = section == "mapping";
    if (!cur && !slot) continue;
    if (slot && key == "deadzone") {
      // atoi gives 0 for text that is not a number, so such a value means no deadzone rather than
      // the default.
      slot->deadzone = std::clamp(atoi(value.c_str()), 0, 100);
    } else if (slot && key == "name_custom") {
      slot->name_custom = atoi(value.c_str()) != 0;
    } else if (slot && key == "name") {
      // A name inside a pad section counts when [gamepads] has not given one already; write_store
      // puts names in [gamepads].
      if (!slot->name[0]) copy(slot->name, sizeof(slot->name), binds_clean_value(value.c_str()));
    } else {
      for (int i = 0; i < sp->count; i++) {
        if (key != sp->actions[i]) continue;
        // Keeps the first source of a comma list: "DpUp, y" becomes "dpup". "none" and "disabled"
        // become the empty string, which stands for no source in memory.
        std::string v = lower(binds_trim(value.substr(0, value.find(','))));
        if (v == "none" || v == "disabled") v.clear();
        copy(cur ? st->current[i] : slot->mapping[i], 48, v.substr(0, 47));
      }
    }
  }
}

// Returns the store for a spec, reading the file if needed. Null means a null spec or no free
// entry; an unreadable file still gives a store, filled with defaults.
PadBindStore *open_store(const PadBindSpec *spec, const char *path) {
  if (!spec) return nullptr;
  if (!path || !*path) path = "input.ini";
  PadBindStore *st = nullptr;
  for (PadBindStore &s : s_stores)
    if (s.spec == spec) st = &s;
  // From here on memory answers for the file, so edits made to it by hand show up after
  // nlv_pad_binds_init or a change of path.
  if (st && st->loaded && !strcmp(st->path, path)) return st;
  if (!st)
    for (PadBindStore &s : s_stores)
      if (!s.spec) {
        st = &s;
        break;
      }
  if (!st) {
    fprintf(stderr, "[pad_binds] no free store for pad layout %p — raise NLV_PAD_MAX_STORES\n", (const void *)spec);
    return nullptr;
  }
  st->spec = spec;
  snprintf(st->path, sizeof(st->path), "%s", path);
  bool missing = false, has_prefix = false;
  load(st, &missing, &has_prefix);
  // Runs after the whole file is read, because heal compares actions with each other and their
  // lines may come in any order.
  bool healed = heal(spec, st->current);
  for (Slot &s : st->slots)
    if (s.in_use) healed |= heal(spec, s.mapping);
  st->loaded = true;
  // Writes when the file is missing, a mapping was healed or the prefixed keys are absent. The
  // result is ignored, since the loaded store works without the file.
  if (missing || healed || (spec->prefixes && !has_prefix)) write_store(st);
  return st;
}

// The way in for calls that may create a pad. On a null result the caller must stop, since st_out
// may be null as well.
Slot *slot_of(const PadBindSpec *spec, const char *path, const char *guid, PadBindStore **st_out) {
  PadBindStore *st = open_store(spec, path);
  if (st_out) *st_out = st;
  return st ? make_slot(st, guid) : nullptr;
}
}  // namespace

// The numbers are 24 actions, 4 cardinals from index 0, a 10 percent deadzone and keys padded to
// 9. "name_custom" is longer than that and is printed without padding. The [controller] section of
// the header is not read by load, and write_store carries it over like other foreign lines.
const PadBindSpec kPsxPadSpec = {
    kPsxActions, kPsxDefaults, 24, 4, 0, 10, 9,
    "; Palvane input mapping. PSX buttons are active when any listed\n; source is pressed. Per-device overrides live in "
    "[mapping.<guid>].\n; [gamepads] lists previously used pads (guid = display name).\n\n[controller]\nenabled = "
    "true\ndevice = 0\ndeadzone = 3277\n\n",
    kPsxPrefixes};
const PadBindSpec kSnesPadSpec = {
    kSnesActions, kSnesDefaults, 12, 4, 0, 10, 0,
    "; zorvane input mapping. A SNES button is active when any listed\n; source is pressed. Per-device overrides live in "
    "[mapping.<guid>],\n; keyed by SDL joystick GUID so each controller keeps its own layout.\n; [gamepads] lists "
    "previously used pads (guid = display name).\n\n",
    nullptr};
// The cardinals start at 4 because the table opens with a, b, z and start. The key width of 0
// works out as 11, the length of "stick_right".
const PadBindSpec kN64PadSpec = {
    kN64Actions, kN64Defaults, 18, 4, 4, 15, 0,
    "; brellic input mapping. An N64 input is active when its listed source is\n; pressed. Per-device overrides live in "
    "[mapping.<guid>], keyed by SDL\n; joystick GUID so each controller keeps its own layout.\n; [gamepads] lists "
    "previously used pads (guid = display name).\n; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' "
    "own input.cfg.\n\n",
    nullptr};

// Clearing loaded makes open_store read the file again even when the path is the same, which
// replaces the pads held in memory.
int nlv_pad_binds_init(const PadBindSpec *spec, const char *path) {
  for (PadBindStore &s : s_stores)
    if (s.spec == spec) s.loaded = false;
  return open_store(spec, path) != nullptr;
}

// Kind 1 takes an SDL button and kind 2 an SDL axis; another kind clears the action. The source
// replaces the old one, and other actions with the same source are left alone.
int nlv_pad_binds_set(const PadBindSpec *spec, const char *path, const char *guid, int action, int kind, int code,
                      int direction) {
  PadBindStore *st;
  Slot *s = slot_of(spec, path, guid, &st);
  if (!s || action < 0 || action >= spec->count) return 0;
  std::string src;
  if (kind == 1) {
    const char *n = SDL_GetGamepadStringForButton((SDL_GamepadButton)code);
    src = n ? n : "";
  } else if (kind == 2) {
    const char *n = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code);
    // A negative direction gives "-", and zero or more gives "+": SDL's left Y axis with -1
    // becomes "lefty-".
    src = std::string(n && *n ? n : "axis") + (direction < 0 ? "-" : "+");
  }
  copy(s->mapping[action], 48, src);
  return write_store(st);
}

// Goes back to the built-in defaults, not to the [mapping] section, and leaves the pad's name and
// deadzone alone.
int nlv_pad_binds_reset(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *st;
  Slot *s = slot_of(spec, path, guid, &st);
  if (!s) return 0;
  for (int i = 0; i < spec->count; i++) copy(s->mapping[i], 48, spec->defaults[i]);
  return write_store(st);
}

// Records a pad without overriding the user: a negative deadzone leaves the stored one, and values
// above 100 become 100.
int nlv_pad_binds_remember(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                           int deadzone) {
  PadBindStore *st;
  Slot *s = slot_of(spec, path, guid, &st);
  if (!s) return 0;
  std::string n = binds_clean_value(name);
  // "Gamepad" is a placeholder that known_at also treats as no name. A custom name stays unless it
  // is empty.
  if (!n.empty() && n != "Gamepad" && (!s->name_custom || !s->name[0])) copy(s->name, sizeof(s->name), n);
  if (deadzone >= 0) s->deadzone = std::min(deadzone, 100);
  return write_store(st);
}

// Unlike remember, this replaces a custom name, and a negative deadzone brings back the layout's
// default. An empty name keeps the old one.
int nlv_pad_binds_save_profile(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                               int custom, int deadzone) {
  PadBindStore *st;
  Slot *s = slot_of(spec, path, guid, &st);
  if (!s) return 0;
  std::string n = binds_clean_value(name);
  if (!n.empty()) copy(s->name, sizeof(s->name), n);
  s->name_custom = custom != 0;
  s->deadzone = deadzone < 0 ? spec->deadzone : std::min(deadzone, 100);
  return write_store(st);
}

// An empty name is accepted and clears the stored one; remember may then fill it again although
// the custom flag is set.
int nlv_pad_binds_rename(const PadBindSpec *spec, const char *path, const char *guid, const char *name) {
  PadBindStore *st;
  Slot *s = slot_of(spec, path, guid, &st);
  if (!s) return 0;
  copy(s->name, sizeof(s->name), binds_clean_value(name));
  s->name_custom = 1;
  return write_store(st);
}

int nlv_pad_binds_delete(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *st = open_store(spec, path);
  // Looks up without creating, so an unknown pad returns 0 instead of being added. Clearing the
  // slot frees it and makes write_store leave out its name and section.
  Slot *s = st ? find_slot(st, guid) : nullptr;
  if (!s) return 0;
  *s = Slot{};
  return write_store(st);
}

// Takes the first source that is not empty from the pad's mapping, the current mapping and the
// defaults. For an unknown pad the search starts at the current mapping. Bad input leaves an empty
// string in out.
void nlv_pad_binds_label(const PadBindSpec *spec, const char *path, const char *guid, int action, char *out,
                         size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  PadBindStore *st = open_store(spec, path);
  if (!st || action < 0 || action >= spec->count) return;
  Slot *s = find_slot(st, guid);
  const char *v = s && s->mapping[action][0] ? s->mapping[action]
                  : st->current[action][0]   ? st->current[action]
                  : spec->defaults[action][0] ? spec->defaults[action]
                                              : "(unbound)";
  snprintf(out, size, "%s", v);
}

int nlv_pad_binds_known_count(const PadBindSpec *spec, const char *path) {
  PadBindStore *st = open_store(spec, path);
  int n = 0;
  if (st)
    for (const Slot &s : st->slots) n += s.in_use;
  return n;
}

// Counts used slots, so n runs from 0 to known_count - 1, and deleting a pad moves the later ones
// down by one.
int nlv_pad_binds_known_at(const PadBindSpec *spec, const char *path, int n, char *guid_out, size_t guid_size,
                           char *name_out, size_t name_size) {
  PadBindStore *st = open_store(spec, path);
  if (!st || n < 0) return 0;
  for (const Slot &s : st->slots) {
    // A free slot skips the decrement. With slots 0 and 2 used and n = 1, slot 0 lowers n to 0,
    // slot 1 is passed over and slot 2 is the answer.
    if (!s.in_use || n--) continue;
    if (guid_out && guid_size) snprintf(guid_out, guid_size, "%s", s.guid);
    if (name_out && name_size) {
      // A pad without a proper name is shown by the last 8 characters of its guid, so
      // "03000000aabbccdd" gives "Controller …aabbccdd".
      size_t gl = strlen(s.guid);
      if (s.name[0] && strcmp(s.name, "Gamepad")) snprintf(name_out, name_size, "%s", s.name);
      else if (gl >= 8) snprintf(name_out, name_size, "Controller \xe2\x80\xa6%s", s.guid + gl - 8);
      else snprintf(name_out, name_size, "Controller");
    }
    return 1;
  }
  return 0;
}

// Points into the store, so the text changes with a rename, delete or reload; copy it to keep it.
// Unknown and unnamed pads both give "".
const char *nlv_pad_binds_name(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *st = open_store(spec, path);
  Slot *s = st ? find_slot(st, guid) : nullptr;
  return s ? s->name : "";
}

int nlv_pad_binds_name_is_custom(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *st = open_store(spec, path);
  Slot *s = st ? find_slot(st, guid) : nullptr;
  return s ? s->name_custom : 0;
}

// An unknown pad gets the layout's default, and a null spec gives 0.
int nlv_pad_binds_deadzone(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *st = open_store(spec, path);
  Slot *s = st ? find_slot(st, guid) : nullptr;
  return s ? std::clamp(s->deadzone, 0, 100) : spec ? spec->deadzone : 0;
}

void nlv_pad_binds_sibling_path(const char *reference, const char *file, char *out, size_t size) {
  if (!out || !size) return;
  // The + 1 below keeps the slash: "roms/a.z64" with "input.ini" gives "roms/input.ini". A path
  // without "/" gives the file name alone.
  const char *slash = reference ? strrchr(reference, '/') : nullptr;
  if (slash)
    snprintf(out, size, "%.*s%s", (int)(slash - reference + 1), reference, file ? file : "");
  else
    snprintf(out, size, "%s", file ? file : "");
}

int nlv_snes_pad_binds_index_from_ui(int i) {
  // Values are indices into kSnesActions. The UI puts start and select last, so 4 becomes 6 ("a"),
  // 10 becomes 5 ("start") and 11 becomes 4 ("select"). Reordering that table means changing this
  // one.
  static const int kMap[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
  return i >= 0 && i < 12 ? kMap[i] : -1;
}

// Compares without case, so "Lb" gives "leftshoulder". A current name such as "dpup" is not in the
// table and gives null. The result is a literal that the caller must not free.
const char *nlv_snes_pad_binds_legacy_token(const char *name) {
  if (!name) return nullptr;
  std::string n = lower(std::string(name).substr(0, 23));
  static const struct {
    const char *from, *to;
  } kMap[] = {{"dpadup", "dpup"},   {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
              {"a", "a"},           {"b", "b"},             {"x", "x"},             {"y", "y"},
              {"back", "back"},     {"start", "start"},     {"guide", "guide"},     {"l1", "leftshoulder"},
              {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
              {"r2", "righttrigger"}, {"l3", "leftstick"},  {"r3", "rightstick"}};
  for (const auto &e : kMap)
    if (n == e.from) return e.to;
  return nullptr;
}

// Must match NLV_PAD_BINDS_WRAPPERS in the header, signature for signature. The label call is left
// out because the N64 names it source.
#define NLV_PAD_BINDS_DEFINE(prefix, spec)                                                                         \
  int prefix##_init(const char *path) { return nlv_pad_binds_init(&spec, path); }                                 \
  int prefix##_set(const char *path, const char *guid, int action, int kind, int code, int direction) {          \
    return nlv_pad_binds_set(&spec, path, guid, action, kind, code, direction);                                   \
  }                                                                                                                \
  int prefix##_reset(const char *path, const char *guid) { return nlv_pad_binds_reset(&spec, path, guid); }      \
  int prefix##_remember(const char *path, const char *guid, const char *name, int deadzone) {                    \
    return nlv_pad_binds_remember(&spec, path, guid, name, deadzone);                                             \
  }                                                                                                                \
  int prefix##_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) {    \
    return nlv_pad_binds_save_profile(&spec, path, guid, name, custom, deadzone);                                 \
  }                                                                                                                \
  int prefix##_rename(const char *path, const char *guid, const char *name) {                                    \
    return nlv_pad_binds_rename(&spec, path, guid, name);                                                         \
  }                                                                                                                \
  int prefix##_delete(const char *path, const char *guid) { return nlv_pad_binds_delete(&spec, path, guid); }    \
  int prefix##_known_count(const char *path) { return nlv_pad_binds_known_count(&spec, path); }                  \
  int prefix##_known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out,               \
                        size_t name_size) {                                                                        \
    return nlv_pad_binds_known_at(&spec, path, n, guid_out, guid_size, name_out, name_size);                      \
  }                                                                                                                \
  const char *prefix##_name(const char *path, const char *guid) { return nlv_pad_binds_name(&spec, path, guid); } \
  int prefix##_name_is_custom(const char *path, const char *guid) {                                              \
    return nlv_pad_binds_name_is_custom(&spec, path, guid);                                                       \
  }                                                                                                                \
  int prefix##_deadzone(const char *path, const char *guid) { return nlv_pad_binds_deadzone(&spec, path, guid); }

NLV_PAD_BINDS_DEFINE(nlv_psx_pad_binds, kPsxPadSpec)
NLV_PAD_BINDS_DEFINE(nlv_snes_pad_binds, kSnesPadSpec)
NLV_PAD_BINDS_DEFINE(nlv_n64_pad_binds, kN64PadSpec)

void nlv_psx_pad_binds_label(const char *path, const char *guid, int action, char *out, size_t size) {
  nlv_pad_binds_label(&kPsxPadSpec, path, guid, action, out, size);
}
void nlv_snes_pad_binds_label(const char *path, const char *guid, int action, char *out, size_t size) {
  nlv_pad_binds_label(&kSnesPadSpec, path, guid, action, out, size);
}
void nlv_n64_pad_binds_source(const char *path, const char *guid, int action, char *out, size_t size) {
  nlv_pad_binds_label(&kN64PadSpec, path, guid, action, out, size);
}
// Uses the same file name that open_store falls back to when it gets no path.
void nlv_n64_pad_binds_path(const char *reference, char *out, size_t size) {
  nlv_pad_binds_sibling_path(reference, "input.ini", out, size);
}
