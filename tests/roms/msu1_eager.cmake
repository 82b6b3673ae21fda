# MSU-1 ROM that asks for play before the track is ready and reads the data
# file once per frame (tests/runtime: run-ahead with MSU-1).
zorvane_test_rom(msu1_eager SOURCES msu1_eager.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
