// Running kxillum.exe from a driver program under Wine, as a user would: a
// process of its own, started from the driver's folder (where the tool and
// KxIllumLib.dll lie), its exit code and both streams read back.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kxtest {

struct CToolRun {
    uint32_t exit = 0xFFFFFFFF;  // also when the tool could not be started or did not end
    std::string out;             // stdout, LF line ends
    std::string err;             // stderr, LF line ends
};

// The program `exe` beside this program with `arguments`; prints the run for the log.
CToolRun RunProgram(const wchar_t* exe, const std::wstring& arguments);

// Any program by its path (System32's reg.exe, the tool under another spelling), the same way.
CToolRun RunProgramAt(const std::wstring& exe, const std::wstring& arguments);

// kxillum.exe beside this program.
inline CToolRun RunTool(const std::wstring& arguments) { return RunProgram(L"kxillum.exe", arguments); }

// stdout as one JSON document; a discarded value when it is not one.
nlohmann::json ToolJson(const CToolRun& run);

// A file beside this program.
std::wstring Beside(const wchar_t* name);

inline bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace kxtest
