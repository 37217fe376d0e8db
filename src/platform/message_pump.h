// The message pump: what keeps the program's windows alive while it works
// between dialogs (copying files, waiting for a process).
#pragma once

// Dispatches every waiting message; true as soon as one was WM_DESTROY,
// WM_CLOSE or WM_QUIT (the rest stay queued).
bool PumpMessages();
