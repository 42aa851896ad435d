// Test tool for the end-to-end scripts: starts a program with a changed
// environment and waits for it.
//
//   env_launcher.exe [--no-std-handles] [NAME=VALUE | NAME= | -NAME]... -- program [args...]
//
// NAME=VALUE sets a variable, NAME= sets it to the empty text, -NAME removes
// it. The program inherits the standard handles, or with --no-std-handles
// gets none at all (the way cmd.exe starts a GUI program: it then has to
// find the console itself), and gets the rest of the command line as it was
// written. Exit status: the program's, or 125 when it cannot be started,
// 126 for a bad command line.
//
// Why: Wine takes the environment of a process started from Unix from the
// Unix environment, where an empty variable does not arrive at all, and
// `cmd /c "set NAME=&& program"` removes NAME instead of emptying it.
// SetEnvironmentVariableW(name, L"") keeps an empty variable, and
// CreateProcessW hands it to the child.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The part of the command line after the first " -- " argument, unparsed,
// so the program's own quoting survives.
const wchar_t* after_separator(const wchar_t* line) {
    bool quoted = false;
    for (const wchar_t* p = line; *p; ++p) {
        if (*p == L'"') quoted = !quoted;
        if (!quoted && p[0] == L'-' && p[1] == L'-' && (p == line || p[-1] == L' ' || p[-1] == L'\t') &&
            (p[2] == L' ' || p[2] == L'\t' || p[2] == 0)) {
            p += 2;
            while (*p == L' ' || *p == L'\t') ++p;
            return p;
        }
    }
    return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    bool std_handles = true;
    for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
        const wchar_t* a = argv[i];
        if (std::wcscmp(a, L"--no-std-handles") == 0) {
            std_handles = false;
            continue;
        }
        if (a[0] == L'-' && a[1] != 0) {
            SetEnvironmentVariableW(a + 1, nullptr);
            continue;
        }
        const wchar_t* eq = std::wcschr(a, L'=');
        if (!eq || eq == a) {
            std::fwprintf(stderr, L"env_launcher: not NAME=VALUE: %ls\n", a);
            return 126;
        }
        SetEnvironmentVariableW(std::wstring(a, eq).c_str(), eq + 1);
    }
    const wchar_t* rest = after_separator(GetCommandLineW());
    if (i >= argc - 1 || !rest || !*rest) {
        std::fwprintf(stderr, L"env_launcher: no program after --\n");
        return 126;
    }
    std::wstring command = rest;  // CreateProcessW may write into it

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    if (std_handles) {
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::fwprintf(stderr, L"env_launcher: cannot start %ls: error %lu\n", command.c_str(), GetLastError());
        return 125;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
