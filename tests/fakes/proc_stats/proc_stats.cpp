// Test tool for the soak runs: samples the memory and handle count of a
// running process, found by its image name, from inside the same wineserver
// (a Unix tool sees only the Wine process's host view: its RSS includes the
// whole Wine runtime, and it knows nothing of Windows handles).
//
//   proc_stats.exe [--handle-list] <image name> <interval ms> <samples>
//   proc_stats.exe --handle-types <image name>
//
// Prints one line per sample, then ends:
//   <ms since start> <private bytes> <working set> <handles> <threads>
// or "gone" when the process has ended (status 2); status 1 when it was
// never found or cannot be opened. <samples> 0 runs until the process ends.
//
// Under Wine 8 two of the figures need another source (docs/wine-notes.md):
// PrivateUsage stays 0, and PagefileUsage holds the process's resident
// anonymous memory plus its swap (RssAnon + VmSwap of /proc/<pid>/status),
// the nearest thing to private bytes, so it is used when PrivateUsage is 0.
// GetProcessHandleCount succeeds with 0 for every process; the system handle
// list (SystemExtendedHandleInformation) has the real handles of each
// process, so with --handle-list it is counted when the cheap call says 0,
// which a live Windows process never does. Only then: Wine 8's wineserver
// crashes when that list is asked for while another process is starting
// (reproduced within a few process starts), so the caller must make sure no
// other Wine process starts during such a sample. Without the option the
// handle column is what GetProcessHandleCount says. --handle-types prints,
// once, the process's handles by object type ("<count> <type name>"), each
// type named by duplicating one of its handles and asking NtQueryObject:
// what a leak found by the counts is made of.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

// The layout of SYSTEM_HANDLE_INFORMATION_EX and its entries; MinGW's
// winternl.h does not declare them.
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004L);

struct HandleEntry {
    PVOID object;
    ULONG_PTR process_id;
    ULONG_PTR handle_value;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG handle_attributes;
    ULONG reserved;
};

struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// The system's handle list, or nullptr when it cannot be read. The buffer
// lives until the next call.
const HandleList* system_handle_list() {
    static const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return nullptr;
    static std::vector<unsigned char> buf(1 << 16);
    LONG status = 0;
    for (int tries = 0; tries < 16; ++tries) {
        ULONG needed = 0;
        status = query(kSystemExtendedHandleInformation, buf.data(), static_cast<ULONG>(buf.size()), &needed);
        if (status != kStatusInfoLengthMismatch) break;
        buf.resize(std::max<std::size_t>(buf.size() * 2, needed + 4096));
    }
    if (status < 0) return nullptr;
    return reinterpret_cast<const HandleList*>(buf.data());
}

// Handles of process pid in the system's handle list; 0 when it cannot be read.
DWORD handles_from_system_list(DWORD pid) {
    const HandleList* list = system_handle_list();
    if (!list) return 0;
    DWORD n = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].process_id == pid) ++n;
    return n;
}

// PUBLIC_OBJECT_TYPE_INFORMATION starts with the type's name.
constexpr ULONG kObjectTypeInformation = 2;
using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

std::wstring type_name_of(HANDLE process, ULONG_PTR value) {
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    HANDLE dup = nullptr;
    if (!query || !DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &dup, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS))
        return L"?";
    alignas(8) unsigned char info[1024] = {};
    ULONG len = 0;
    std::wstring name = L"?";
    if (query(dup, kObjectTypeInformation, info, sizeof info, &len) >= 0) {
        const auto* s = reinterpret_cast<const UNICODE_STRING*>(info);
        if (s->Buffer) name.assign(s->Buffer, s->Length / sizeof(wchar_t));
    }
    CloseHandle(dup);
    return name;
}

int print_handle_types(DWORD pid) {
    HANDLE p = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    const HandleList* list = system_handle_list();
    if (!p || !list) {
        std::fprintf(stderr, "proc_stats: no handle list\n");
        if (p) CloseHandle(p);
        return 1;
    }
    std::map<USHORT, std::pair<DWORD, ULONG_PTR>> by_type;  // index -> count, one handle
    for (ULONG_PTR i = 0; i < list->count; ++i) {
        const HandleEntry& e = list->entries[i];
        if (e.process_id != pid) continue;
        auto& t = by_type[e.object_type_index];
        if (t.first++ == 0) t.second = e.handle_value;
    }
    for (const auto& [index, t] : by_type)
        std::printf("%lu %ls\n", static_cast<unsigned long>(t.first), type_name_of(p, t.second).c_str());
    CloseHandle(p);
    return 0;
}

struct Found {
    DWORD pid = 0;
    DWORD threads = 0;
};

Found find_process(const wchar_t* image) {
    Found f;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return f;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
        if (_wcsicmp(e.szExeFile, image) == 0) {
            f.pid = e.th32ProcessID;
            f.threads = e.cntThreads;
            break;
        }
    }
    CloseHandle(snap);
    return f;
}

// The thread count of the process: the snapshot's count is taken once per
// sample, so that a thread leak shows up beside a handle leak.
DWORD thread_count(DWORD pid) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 t{};
    t.dwSize = sizeof t;
    DWORD n = 0;
    for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == pid) ++n;
    CloseHandle(snap);
    return n;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"--handle-types") == 0) {
        const Found f = find_process(argv[2]);
        if (f.pid == 0) return 1;
        return print_handle_types(f.pid);
    }
    const bool handle_list = argc > 1 && std::wcscmp(argv[1], L"--handle-list") == 0;
    if (handle_list) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: proc_stats [--handle-list] <image name> <interval ms> <samples>\n");
        return 1;
    }
    const DWORD interval = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    const unsigned long samples = std::wcstoul(argv[3], nullptr, 10);

    const Found f = find_process(argv[1]);
    if (f.pid == 0) {
        std::fprintf(stderr, "proc_stats: no process %ls\n", argv[1]);
        return 1;
    }
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, f.pid);
    if (!p) p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, f.pid);
    if (!p) {
        std::fprintf(stderr, "proc_stats: cannot open process %lu: error %lu\n", static_cast<unsigned long>(f.pid),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    const ULONGLONG start = GetTickCount64();
    int status = 0;
    for (unsigned long i = 0; samples == 0 || i < samples; ++i) {
        if (i > 0 && WaitForSingleObject(p, interval) == WAIT_OBJECT_0) {
            std::printf("gone\n");
            status = 2;
            break;
        }
        PROCESS_MEMORY_COUNTERS_EX m{};
        m.cb = sizeof m;
        DWORD handles = 0;
        const BOOL have_mem = GetProcessMemoryInfo(p, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m);
        BOOL have_handles = GetProcessHandleCount(p, &handles);
        if (handle_list && have_handles && handles == 0) {
            handles = handles_from_system_list(f.pid);
            have_handles = handles != 0;
        }
        const unsigned long long private_bytes = m.PrivateUsage != 0 ? m.PrivateUsage : m.PagefileUsage;
        if (!have_mem || !have_handles) {
            DWORD code = 0;
            if (GetExitCodeProcess(p, &code) && code != STILL_ACTIVE) {
                std::printf("gone\n");
                status = 2;
                break;
            }
        }
        std::printf("%llu %llu %llu %lu %lu\n", static_cast<unsigned long long>(GetTickCount64() - start),
                    have_mem ? private_bytes : 0ULL, have_mem ? static_cast<unsigned long long>(m.WorkingSetSize) : 0ULL,
                    have_handles ? static_cast<unsigned long>(handles) : 0UL,
                    static_cast<unsigned long>(thread_count(f.pid)));
        std::fflush(stdout);
    }
    CloseHandle(p);
    return status;
}
