#pragma once
// A program the test starts as a process of its own, ended when the test is done with it.
#include <windows.h>

#include <string>

namespace testsupport {

struct Process {
    PROCESS_INFORMATION pi{};
    bool started = false;

    // `exe` started with this process's environment and folder, or with `environment` (a
    // CreateProcessW block of NAME=VALUE strings) and in `folder` where given.
    explicit Process(const std::wstring& exe, std::wstring environment = {},
                     const std::wstring& folder = {}) {
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        std::wstring cmd = L"\"" + exe + L"\"";
        started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                                 environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                                 environment.empty() ? nullptr : environment.data(),
                                 folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    }
    ~Process() {
        if (!started) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Exit code once the process has ended within `ms`, else STILL_ACTIVE.
    DWORD waitExit(DWORD ms) const {
        WaitForSingleObject(pi.hProcess, ms);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

} // namespace testsupport
