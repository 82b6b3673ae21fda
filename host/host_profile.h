// Presentation diagnostics: the per-stage timing of ZORVANE_HOST_PROFILE
// and the present log of ZORVANE_SCREENSHOT_DIR / ZORVANE_PRESENT_LOG.
#pragma once
#include <cstdint>

enum HostStage {
  kStageGuest,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount
};

// Whether stage timing runs (HOST_PROFILE a non-zero number; read once).
bool HostProfile_On(void);
// A clock reading for the stage timer; 0 when profiling is off.
double HostProfile_Clock(void);
// Adds the time since `start` (a HostProfile_Clock reading) to a stage,
// from HOST_PROFILE_START_FRAME (default 1) on.
void HostProfile_Stage(int stage, double start, uint32_t frame);
// At exit: the window line and one line per stage.
void HostProfile_Report(uint32_t presentations);

// One presented picture (0xAARRGGBB rows): a presents.csv line and a
// present_NNNNNN.ppm for presents whose emulated frame lies within
// SCREENSHOT_FROM..SCREENSHOT_TO. The CRC-32 covers the picture's red,
// green and blue bytes, row by row: the pixel data of the PPM.
void PresentLog_Frame(const uint8_t *pixels, int pitch, int width, int height, uint32_t frame, double alpha);
// Closes the log.
void PresentLog_Close(void);
