#include "platform/message_pump.h"

#include <windows.h>

namespace {

unsigned g_requests = 0;  // requests to stop so far
bool g_standing = false;  // one is not answered yet
StopHandler g_stopHandler = nullptr;
bool g_answering = false;  // the handler runs; its own pumps do not ask again

}  // namespace

void RequestStop() {
    ++g_requests;
    g_standing = true;
}

void SetStopHandler(StopHandler handler) { g_stopHandler = handler; }

bool PumpMessages() {
    const unsigned before = g_requests;
    MSG message;
    while (g_requests == before && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            RequestStop();
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message == WM_DESTROY || message.message == WM_CLOSE) RequestStop();
    }
    if (g_standing && g_stopHandler && !g_answering) {
        g_answering = true;
        g_stopHandler();
        // Requests that came while the handler asked are answered with it.
        g_standing = false;
        g_answering = false;
    }
    return g_standing;
}
