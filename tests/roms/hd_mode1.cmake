# BG mode 1 picture for the HD pack tests (tiles in two palettes, sprites,
# a colour change at frame 120).
zorvane_test_rom(hd_mode1 SOURCES hd_mode1.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
