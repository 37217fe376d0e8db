// The stub's entry point: hands the argument text to the run, which ends
// through the one exit path.
#include <windows.h>

#include "driver/start.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
    RunStub(instance, arguments);
}
