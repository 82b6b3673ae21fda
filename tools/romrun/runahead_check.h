// romrun --runahead-check K (see runahead_check.cpp).
#pragma once

struct InputScript;

struct RomrunCheck {
  int k;        // hidden frames, 0-4
  long frames;  // real frames to compare
  // Makes the machine from the ROM (called once in each of the two runs);
  // false when the ROM was not accepted.
  bool (*boot)(void);
  // Stepped around every frame on both sides, from the same start (null:
  // input 0 throughout).
  InputScript *script = nullptr;
};

// Prints, for the first frame whose rollback block differs, or whose picture
// differs from the one shown K real frames earlier, its frame and the
// differing bytes by the blocks they lie in, and ends with
//   runahead-check k=K frames=N first_difference=<frame or none>
// Returns 0 when nothing differed, 3 on a difference, 1 when the check
// could not run.
int romrun_runahead_check(const RomrunCheck &check);
