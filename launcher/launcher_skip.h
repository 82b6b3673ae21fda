// The skip-launcher switch and its confirmation.
#pragma once
struct LauncherModel;
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);
