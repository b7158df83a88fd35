// Does to the running kxillumw.exe what a person does, for the screenshot:
//   tray_poke menu X Y   the pointer to X,Y and the icon's right-click there (its menu opens)
//   tray_poke quit       Quit
// Exit 0 once posted; 1 when no window of the program came within 30 s.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "tools/kxillumw/Tray.h"

int main(int argc, char** argv) {
    HWND window = nullptr;
    for (int i = 0; i < 300 && (window = ::FindWindowW(kx::tray::kWindowClass, nullptr)) == nullptr; ++i) ::Sleep(100);
    if (window == nullptr || argc < 2) return 1;
    if (std::strcmp(argv[1], "menu") == 0 && argc >= 4) {
        ::SetCursorPos(std::atoi(argv[2]), std::atoi(argv[3]));
        return ::PostMessageW(window, kx::tray::kIconMessage, kx::tray::kIconId, WM_RBUTTONUP) ? 0 : 1;
    }
    if (std::strcmp(argv[1], "quit") == 0) return ::PostMessageW(window, WM_COMMAND, kx::tray::kQuit, 0) ? 0 : 1;
    return 1;
}
