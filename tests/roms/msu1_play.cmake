# MSU-1 ROM: requests track 1 and shows on its backdrop whether it played
# (tests/host).
zorvane_test_rom(msu1_play SOURCES msu1_play.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
