// Panels and pages whose own parts of the launcher are not in this build
// yet: the registry and the shell already reach them, and each draws
// nothing until its part replaces the function here.
#include "launcher_ui/launcher_pages.h"
