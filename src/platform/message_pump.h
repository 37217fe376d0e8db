// The message pump: what keeps the program's windows alive while it works
// between dialogs (copying files, waiting for a process), and the requests
// to stop that reach the program through its messages.
#pragma once

// Dispatches every waiting message. A WM_CLOSE or WM_DESTROY dispatched, a
// WM_QUIT read, or a request raised by a window while its messages were
// dispatched (RequestStop) is a request to stop: the rest stays queued,
// and the stop handler, when one is set, answers it (and may end the
// program). True when a request is still standing: one that came with no
// handler set stands until a handler answers it.
bool PumpMessages();

// A window's close command: asks the program to stop; the pump answers it.
void RequestStop();

// The answer to a request to stop; null leaves requests standing.
using StopHandler = void (*)();
void SetStopHandler(StopHandler handler);
