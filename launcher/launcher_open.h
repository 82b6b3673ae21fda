// Handing a folder or a web address to the desktop, and the platform's text
// prompt (none on this platform).
#pragma once
#include <stddef.h>

// 1 for an address the launcher hands to the desktop: "http://" or
// "https://" (either case) followed by a host, with no blank or control
// byte anywhere. Any other scheme ("file:", "javascript:", a custom one)
// could start a program, so it is shown as text instead.
int launcher_url_openable(const char *url);
// Opens an openable address with the desktop's opener ("xdg-open", looked
// up in PATH), passed as one argument; 0 when refused or the opener could
// not be started.
int launcher_open_url(const char *url);
// Opens a folder in the desktop's file manager the same way. Relative
// paths are made absolute first, so the argument never reads as an option.
int launcher_open_folder(const char *path);

// The platform's text prompt: absent here, so the front end draws its own
// input fields.
int launcher_text_prompt_available(void);
int launcher_text_prompt(const char *label, char *out, size_t size);
