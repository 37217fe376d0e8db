// A DLL without registration entry points: it loads, and exports only a
// function of another name.
#include <windows.h>

extern "C" __declspec(dllexport) int STDAPICALLTYPE VeltNoEntry() {
    return 7;
}
