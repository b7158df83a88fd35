// Watches the platform calls that this test program makes through its own
// import table: the Win32 discovery backend is linked into the program, so
// every SetupAPI, registry, version, library and COM call it makes goes
// through these slots. Records the arguments that the query must pass, counts
// what is opened and closed, and injects the failures Wine cannot produce.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace kxtest {

struct CSpyLog {
    // SetupAPI
    uint32_t getClassDevsCalls = 0;
    GUID classGuid{};
    bool enumeratorNull = false;
    bool windowNull = false;
    DWORD classDevsFlags = 0;
    uint32_t destroyCalls = 0;
    // Registry
    uint32_t regOpenCalls = 0;
    uint32_t regOpened = 0;       // successful opens
    uint32_t regCloses = 0;
    uint32_t regOpenFaults = 0;   // not below HKEY_LOCAL_MACHINE, options not 0 or access not KEY_READ
    uint32_t regQueryCalls = 0;
    uint32_t regQueryTypeAsked = 0;
    std::vector<std::wstring> openedPaths;
    // Version
    uint32_t versionCalls = 0;
    DWORD versionSize = 0;
    // Libraries
    uint32_t loadLibraryCalls = 0;
    std::wstring loadedName;
    DWORD loadFlags = 0;
    HMODULE loaded = nullptr;
    uint32_t freesOfLoaded = 0;
    uint32_t getProcCalls = 0;
    std::string procName;
    // COM
    uint32_t coInitCalls = 0;
    DWORD coInitModel = 0xFFFFFFFF;
    bool coInitReservedNull = true;
    HRESULT coInitResult = S_OK;
    uint32_t coUninitCalls = 0;
    uint32_t coCreateCalls = 0;
    CLSID coCreateClass{};
    IID coCreateInterface{};
    DWORD coCreateContext = 0;
    bool coCreateOuterNull = true;
    // BSTRs and VARIANTs
    int32_t bstrAllocs = 0;        // non-null results of SysAllocString
    int32_t bstrFrees = 0;         // SysFreeString of a non-null BSTR
    int32_t variantBstrClears = 0; // VariantClear of a VT_BSTR holding a BSTR
    int32_t variantClears = 0;
};

struct CSpyFaults {
    bool failGetClassDevs = false;
    DWORD getClassDevsError = ERROR_ACCESS_DENIED;
    bool failVersion = false;
    bool failLoadLibrary = false;
    bool hideSetProxyBlanket = false;
};

// Patches the program's import slots once; false when one is missing.
bool InstallSpy();
// Clears the log and the faults (a fresh window of observation).
void ResetSpy();
CSpyLog& SpyLog();
CSpyFaults& SpyFaults();

}  // namespace kxtest
