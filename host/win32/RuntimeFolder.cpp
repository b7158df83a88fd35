// The runtime folder under %LOCALAPPDATA%: this machine's, not the roaming profile's.
#include <string>

#include "host/RuntimeFile.h"
#include "host/win32/WideText.h"
#include "host/win32/Windows.h"

namespace kx {

std::string RuntimeFolder() {
    const std::string local = EnvironmentText(L"LOCALAPPDATA");
    return local.empty() ? std::string() : local + "\\KxIllum";
}

const char* NoRuntimeFolderReason() { return "LOCALAPPDATA is not set"; }

uint64_t ThisProcessId() { return ::GetCurrentProcessId(); }

bool ProcessExists(uint64_t pid) {
    if (pid == 0 || pid > 0xFFFFFFFFull) return false;
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
    // A handle can outlive the process: it has ended once it is signalled.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace kx
