// Guarded byte patches (see guarded_patch.h).
#include "runtime/guarded_patch.h"

#include <cstring>

#include "runtime/common_rtl.h"

namespace {

// Swaps byte ranges between an expected and a patched content, comparing memory before each write
// and recording the result in the record. A record must pass guarded_patch_init before use;
// registering it lets the suspend, resume and revert-all calls reach it. The registry holds bare
// pointers, so a record must be unregistered before its memory goes away. The applied and
// suspended flags together tell which bytes should be in place: the patch only when applied and
// not suspended.
GuardedPatch *s_registry[kGuardedPatchRegistrySize];
int s_count;
int s_suspend_depth;

// The length bound keeps memcmp and memcpy inside the record's two 256-byte arrays.
bool valid(const GuardedPatch *p) {
  return p && p->target && p->length >= 1 && p->length <= kGuardedPatchMaxBytes;
}

int finish(GuardedPatch *p, int status) {
  p->last_status = status;
  return status;
}

bool holds(const GuardedPatch *p, const uint8_t *bytes) { return memcmp(p->target, bytes, p->length) == 0; }

// The target may lie in work RAM, which the snapshot copies page by page.
void put(GuardedPatch *p, const uint8_t *bytes) {
  memcpy(p->target, bytes, p->length);
  RtlNoteRamWrite(p->target, p->length);
}

}  // namespace

const char *guarded_patch_status_name(int status) {
  static const char *const kNames[] = {"ok",         "already-applied", "not-applied",  "expected-mismatch",
                                       "patch-mismatch", "invalid",     "registry-full"};
  return status >= 0 && status <= 6 ? kNames[status] : "unknown";
}

int guarded_patch_init(GuardedPatch *p, const char *name, uint8_t *target, uint64_t length, const uint8_t *expected,
                       const uint8_t *patch) {
  if (!p) return kPatchInvalid;
  if (!target || !expected || !patch || length < 1 || length > kGuardedPatchMaxBytes) {
    // Length 0 makes valid() reject the record in later calls.
    p->length = 0;
    return finish(p, kPatchInvalid);
  }
  memset(p, 0, sizeof(*p));
  p->name = name && *name ? name : "guarded_patch";
  p->target = target;
  p->length = length;
  memcpy(p->expected, expected, length);
  memcpy(p->patch, patch, length);
  return finish(p, kPatchOk);
}

int guarded_patch_apply(GuardedPatch *p) {
  if (!valid(p)) return p ? finish(p, kPatchInvalid) : kPatchInvalid;
  // A suspended record gets past this test, so it can be applied again on its own; resume_all then
  // skips it because suspended is clear.
  if (p->applied && !p->suspended) return finish(p, kPatchAlreadyApplied);
  if (!holds(p, p->expected)) {
    p->mismatch_count++;
    return finish(p, kPatchExpectedMismatch);
  }
  put(p, p->patch);
  p->apply_count++;
  p->applied = 1;
  p->suspended = 0;
  return finish(p, kPatchOk);
}

int guarded_patch_revert(GuardedPatch *p) {
  if (!valid(p)) return p ? finish(p, kPatchInvalid) : kPatchInvalid;
  if (!p->applied || p->suspended) return finish(p, kPatchNotApplied);
  int status = kPatchOk;
  // A mismatch is counted and reported but does not stop the revert: the expected bytes go over
  // whatever is there.
  if (!holds(p, p->patch)) {
    p->mismatch_count++;
    status = kPatchPatchMismatch;
  }
  put(p, p->expected);
  p->applied = 0;
  p->suspended = 0;
  return finish(p, status);
}

int guarded_patch_verify(GuardedPatch *p) {
  if (!valid(p)) return p ? finish(p, kPatchInvalid) : kPatchInvalid;
  const bool live = p->applied && !p->suspended;
  if (!holds(p, live ? p->patch : p->expected)) {
    p->mismatch_count++;
    return finish(p, live ? kPatchPatchMismatch : kPatchExpectedMismatch);
  }
  return finish(p, kPatchOk);
}

int guarded_patch_register(GuardedPatch *p) {
  if (!valid(p)) return p ? finish(p, kPatchInvalid) : kPatchInvalid;
  // The duplicate test comes before the full test, so registering a held record again succeeds
  // even with 64 entries.
  for (int i = 0; i < s_count; i++)
    if (s_registry[i] == p) return kPatchOk;
  if (s_count == kGuardedPatchRegistrySize) return finish(p, kPatchRegistryFull);
  s_registry[s_count++] = p;
  return kPatchOk;
}

void guarded_patch_unregister(GuardedPatch *p) {
  for (int i = 0; i < s_count; i++)
    if (s_registry[i] == p) {
      // The last entry fills the gap, so registry order is not kept. If p is the last entry, it is
      // copied onto itself and then cleared.
      s_registry[i] = s_registry[--s_count];
      s_registry[s_count] = nullptr;
      return;
    }
}

void guarded_patch_suspend_all(void) {
  // Only the outermost call touches memory. After two suspends the first resume lowers the depth
  // from 2 to 1 and returns; the second reaches 0 and restores the patches.
  if (s_suspend_depth++ > 0) return;
  for (int i = 0; i < s_count; i++) {
    GuardedPatch *p = s_registry[i];
    if (!p->applied || p->suspended) continue;
    if (!holds(p, p->patch)) {
      p->mismatch_count++;
      p->last_status = kPatchPatchMismatch;
    }
    put(p, p->expected);
    p->suspended = 1;
  }
}

void guarded_patch_resume_all(void) {
  if (s_suspend_depth == 0 || --s_suspend_depth > 0) return;
  for (int i = 0; i < s_count; i++) {
    GuardedPatch *p = s_registry[i];
    if (!p->suspended) continue;
    // Cleared whichever way the comparison goes. On a mismatch the target keeps its present bytes
    // and the record becomes not applied.
    p->suspended = 0;
    if (holds(p, p->expected)) {
      put(p, p->patch);
      p->last_status = kPatchOk;
    } else {
      p->mismatch_count++;
      p->last_status = kPatchExpectedMismatch;
      p->applied = 0;
    }
  }
}

void guarded_patch_revert_all(void) {
  for (int i = 0; i < s_count; i++) {
    GuardedPatch *p = s_registry[i];
    if (p->applied && !p->suspended) guarded_patch_revert(p);
    // Suspended records need no write here, since suspending already put their expected bytes
    // back; only their flags are cleared. Records stay registered.
    p->applied = 0;
    p->suspended = 0;
  }
  s_suspend_depth = 0;
}

int guarded_patch_registered_count(void) { return s_count; }
GuardedPatch *guarded_patch_registered_at(int index) { return index >= 0 && index < s_count ? s_registry[index] : nullptr; }
