// Program entry (main thread): splits the command line and hands over.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/win/utf.h"
#include "main/win/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::string> args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.push_back(tallowmere::utf8_lossy(argv[i]));
        LocalFree(argv);
    }
    return tallowmere::run_app(args);
}
