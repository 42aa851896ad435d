// Test tool for the end-to-end scripts: "clipdump.exe OUT" writes the bytes
// of the clipboard's CF_DIB (BITMAPINFOHEADER and rows, as the owner gave
// them) to the file OUT and prints "dib <bytes>".
// Exit status: 0 written, 1 no CF_DIB on the clipboard, 2 the clipboard
// could not be opened, 3 the file could not be written, 4 usage.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clipdump.exe OUT\n");
        return 4;
    }
    // The program's worker may hold the clipboard for a moment.
    bool open = false;
    for (int i = 0; i < 50 && !(open = OpenClipboard(nullptr) != FALSE); ++i) Sleep(20);
    if (!open) return 2;
    int status = 1;
    if (HANDLE h = GetClipboardData(CF_DIB)) {
        const SIZE_T size = GlobalSize(h);
        if (const void* p = GlobalLock(h)) {
            status = 3;
            HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                if (size <= MAXDWORD && WriteFile(f, p, static_cast<DWORD>(size), &written, nullptr) && written == size)
                    status = 0;
                CloseHandle(f);
            }
            GlobalUnlock(h);
            if (status == 0) std::printf("dib %llu\n", static_cast<unsigned long long>(size));
        }
    }
    CloseClipboard();
    return status;
}
