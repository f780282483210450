#pragma once
// A program the test starts as a process of its own, ended when the test is done with it.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace testsupport {

struct Process {
    PROCESS_INFORMATION pi{};
    bool started = false;

    // `exe` started with this process's environment and folder, or with `environment` (a
    // CreateProcessW block of NAME=VALUE strings) and in `folder` where given; `arguments` follow
    // the quoted exe on its command line.
    explicit Process(const std::wstring& exe, std::wstring environment = {}, const std::wstring& folder = {},
                     const std::wstring& arguments = {}) {
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        std::wstring cmd = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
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

// The environment of this process with `changes` (NAME=VALUE) replacing or adding variables, as
// CreateProcessW takes it.
inline std::wstring environmentWith(const std::vector<std::wstring>& changes) {
    std::vector<std::wstring> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            vars.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const std::wstring& change : changes) {
        const std::wstring name = change.substr(0, change.find(L'=') + 1);
        std::erase_if(vars, [&](const std::wstring& v) {
            return _wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0;
        });
        vars.push_back(change);
    }
    std::wstring out;
    for (const std::wstring& v : vars)
        out += v + L'\0';
    return out + L'\0';
}

} // namespace testsupport
