/* A DLL an attacker leaves beside the exe (in the Downloads folder, say) under the name of a
 * system DLL the exe uses. It exports nothing; loading it is the harm: its DllMain runs with
 * the user's rights. Here it only leaves NAME.loaded beside itself, NAME being the file name it
 * was loaded under, so that the test sees which of its copies ran. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 8];
        const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return TRUE;
        lstrcpyW(path + n, L".loaded");
        HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
    return TRUE;
}
