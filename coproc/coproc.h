// The coprocessors of this build, as the cartridge reaches them.
#pragma once

// Installs every chip table into the cartridge (cart_set_chip). Programs
// call it once before the machine loads a ROM; without it the coprocessor
// boards are refused.
void coproc_install(void);
