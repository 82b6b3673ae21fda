// Until the language module is linked in, the game speaks its own language.
#include "game/qov_ngplus.h"

__attribute__((weak)) const char *QovI18nLanguage(void) { return "original"; }
