# Sound test ROM: IPL upload of a small SPC700 driver that plays a steady
# tone (tests/audio).
zorvane_test_rom(audio_tone SOURCES audio_tone.s lib/zt.s lib/font.s CONFIG audio_tone.cfg)
