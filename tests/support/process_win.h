#pragma once
// A program the test starts as a process of its own, ended when the test is done with it, and
// the Linux side of a Wine process (its /proc files) for memory figures.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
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

// A file under Linux's /proc, through Wine's drive Z:. Wine's server opens files on the
// process's behalf, so /proc/self would be the wineserver: name processes by their id.
inline std::string readLinuxProcFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Linux process id of the Wine process whose command line names `marker` (a path only this
// test uses), read through Wine's drive Z:; 0 when there is none.
inline int linuxPidOf(const std::string& marker) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(L"Z:\\proc", ec)) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        std::string cmdline = readLinuxProcFile(entry.path() / L"cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        std::replace(cmdline.begin(), cmdline.end(), '/', '\\');
        if (cmdline.find(marker) != std::string::npos) return std::stoi(name);
    }
    return 0;
}

// The sum of the "Key: N kB" lines of a /proc file of process `pid` named in `keys`, in bytes;
// nullopt when the file or every key is missing (the process is gone).
inline std::optional<std::int64_t> linuxProcKiB(int pid, const wchar_t* file,
                                                std::initializer_list<std::string> keys) {
    std::istringstream in(
        readLinuxProcFile(std::filesystem::path(L"Z:\\proc") / std::to_wstring(pid) / file));
    std::int64_t kib = 0;
    bool found = false;
    for (std::string key; in >> key;) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
        std::int64_t value = 0;
        if (!(in >> value)) break;
        kib += value;
        found = true;
    }
    if (!found) return std::nullopt;
    return kib * 1024;
}

// Private_Clean + Private_Dirty of a Linux process, as scripts/measure reads them.
inline std::optional<std::int64_t> linuxPrivateBytes(int pid) {
    return linuxProcKiB(pid, L"smaps_rollup", {"Private_Clean:", "Private_Dirty:"});
}

} // namespace testsupport
