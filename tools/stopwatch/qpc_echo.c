/* The Windows half of the stopwatch's clock handshake (stopwatch.c,
 * --handshake): maps the file named by argv[1] (a Windows path) and answers
 * each request number the Linux side writes with the performance counter it
 * read on seeing it. Spins (no Sleep): a Sleep-grade wait would widen every
 * exchange by a millisecond. Ends when the request is -1.
 *   [0] request (Linux)  [1] answered request  [2] QPC  [3] this process's id (up) */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: qpc_echo.exe WINDOWS-PATH\n");
        return 2;
    }
    HANDLE f = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return 3;
    HANDLE m = CreateFileMappingA(f, NULL, PAGE_READWRITE, 0, 4096, NULL);
    if (!m) return 4;
    volatile int64_t* p = (volatile int64_t*)MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 4096);
    if (!p) return 5;
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    printf("qpc_frequency %lld\n", (long long)freq.QuadPart);
    fflush(stdout);
    __atomic_store_n(&p[3], (int64_t)GetCurrentProcessId(), __ATOMIC_RELEASE);
    for (;;) {
        const int64_t want = __atomic_load_n(&p[0], __ATOMIC_ACQUIRE);
        if (want == -1) break;
        if (want != __atomic_load_n(&p[1], __ATOMIC_RELAXED)) {
            LARGE_INTEGER t;
            QueryPerformanceCounter(&t);
            p[2] = t.QuadPart;
            __atomic_store_n(&p[1], want, __ATOMIC_RELEASE);
        }
        YieldProcessor();
    }
    return 0;
}
