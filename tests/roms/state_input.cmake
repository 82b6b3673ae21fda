# Input-reacting ROM for the save-state, rollback and run-ahead tests.
zorvane_test_rom(state_input SOURCES state_input.s lib/zt.s lib/font.s CONFIG lib/lorom.cfg)
