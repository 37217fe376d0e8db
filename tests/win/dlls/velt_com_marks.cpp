// A stand-in COM server for the registration tests: its registration entry
// points leave a mark that a test can read afterwards: under the key
// "Software\Velt Tests\Component Marks" of HKEY_CURRENT_USER, the string
// value named by the DLL's own full path, "registered" or "unregistered"
// after the last call. Copies in different places leave different marks.
#include <windows.h>

namespace {

HMODULE g_module = nullptr;

HRESULT Mark(const char* state) {
    char path[MAX_PATH] = {};
    if (!GetModuleFileNameA(g_module, path, MAX_PATH)) return E_FAIL;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velt Tests\\Component Marks", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return E_FAIL;
    }
    LONG result = RegSetValueExA(key, path, 0, REG_SZ, reinterpret_cast<const BYTE*>(state),
                                 static_cast<DWORD>(lstrlenA(state) + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    return Mark("registered");
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return Mark("unregistered");
}
