// Guarded byte patches: applied only over the bytes they expect, reverted
// to those bytes, and suspended and resumed together through a registry of
// up to 64 records. Records belong to their users. Nothing in this build
// registers a patch.
#pragma once
#include <cstdint>

enum GuardedPatchStatus : int {
  kPatchOk = 0,
  kPatchAlreadyApplied = 1,
  kPatchNotApplied = 2,
  kPatchExpectedMismatch = 3,
  kPatchPatchMismatch = 4,
  kPatchInvalid = 5,
  kPatchRegistryFull = 6,
};

enum { kGuardedPatchMaxBytes = 256, kGuardedPatchRegistrySize = 64 };

struct GuardedPatch {
  const char *name;
  uint8_t *target;
  uint64_t length;  // 1-256; 0 until initialised
  uint8_t expected[kGuardedPatchMaxBytes];
  uint8_t patch[kGuardedPatchMaxBytes];
  int applied;
  int suspended;
  uint32_t apply_count;
  uint32_t mismatch_count;
  int last_status;
};

int guarded_patch_init(GuardedPatch *p, const char *name, uint8_t *target, uint64_t length, const uint8_t *expected,
                       const uint8_t *patch);
int guarded_patch_apply(GuardedPatch *p);
int guarded_patch_revert(GuardedPatch *p);
int guarded_patch_verify(GuardedPatch *p);
int guarded_patch_register(GuardedPatch *p);
void guarded_patch_unregister(GuardedPatch *p);
void guarded_patch_suspend_all(void);
void guarded_patch_resume_all(void);
void guarded_patch_revert_all(void);
int guarded_patch_registered_count(void);
GuardedPatch *guarded_patch_registered_at(int index);
const char *guarded_patch_status_name(int status);
