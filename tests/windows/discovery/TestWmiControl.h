// The control exports of the test WMI provider (kxtest_wmi.dll): an in-process
// COM server for the WMI locator's class, registered in the test prefix in
// place of Wine's own, that serves the Win32_VideoController objects of a
// scenario and records what its client did with them. A test loads the DLL by
// the path it registers, so COM's instance and the test's are one module.
#pragma once

#include <cstdint>

extern "C" {

// How a property answers Get.
enum KxWmiValueKind : int32_t {
    kWmiMissing = 0,  // Get fails (WBEM_E_NOT_FOUND)
    kWmiNull,         // VT_NULL
    kWmiText,         // VT_BSTR with `text`
    kWmiNullBstr,     // VT_BSTR holding a null BSTR
    kWmiI4,           // VT_I4 with `number` (how WMI hands over a uint32)
    kWmiUI4,
    kWmiI2,
    kWmiUI1,
    kWmiI8,
    kWmiUI8,
    kWmiBool,         // VT_BOOL: not a count
    kWmiR8,           // VT_R8 with `number`: not a count either
};

constexpr uint32_t kWmiTextCapacity = 640;  // longer than the client's 512-unit slot
struct KxWmiValue {
    int32_t kind;
    int64_t number;
    wchar_t text[kWmiTextCapacity];
};

struct KxWmiController {
    KxWmiValue pnpDeviceId;
    KxWmiValue adapterRam;
};

// Where a query is made to fail.
enum KxWmiFailure : int32_t {
    kWmiFailNone = 0,
    kWmiFailCreate,          // the class factory refuses (E_FAIL)
    kWmiFailConnect,         // ConnectServer: WBEM_E_INVALID_NAMESPACE
    kWmiFailConnectNull,     // ConnectServer: S_OK and no services object
    kWmiFailEnum,            // CreateInstanceEnum: WBEM_E_INVALID_CLASS
    kWmiFailEnumNull,        // CreateInstanceEnum: S_OK and no enumerator
    kWmiFailNext,            // Next: WBEM_E_FAILED, nothing returned
    kWmiFailNextWithObjects  // Next: WBEM_E_FAILED after handing out objects anyway
};

constexpr uint32_t kWmiMaxControllers = 16;
struct KxWmiScenario {
    int32_t failure;
    // What Next answers when it does not fail: WBEM_S_NO_ERROR (0) when it
    // filled the request, WBEM_S_FALSE (1) or WBEM_S_TIMEDOUT when it did not;
    // `nextLimit` caps the objects one Next hands out (0: no cap).
    int32_t nextResult;
    uint32_t nextLimit;
    uint32_t controllerCount;
    KxWmiController controllers[kWmiMaxControllers];
};

struct KxWmiStats {
    uint32_t locatorsCreated;
    int32_t liveObjects;        // locator, services, enumerator and class objects not yet released
    uint32_t overReleases;      // Release calls on an object already at 0
    uint32_t argumentFaults;    // calls whose arguments differ from what the query must pass
    uint32_t nonBstrNames;      // names that arrived as plain strings, not BSTRs

    uint32_t connectCalls;
    int32_t apartmentAtConnect; // APTTYPE of the calling thread inside ConnectServer, -1 when none
    wchar_t namespaceSeen[32];

    uint32_t blanketCalls;      // IClientSecurity::SetBlanket, reached through CoSetProxyBlanket
    uint32_t blanketArgs[5];    // authentication service, authorisation service, level, impersonation, capabilities
    uint32_t blanketPointersSet;// non-null principal name / identity / a proxy other than the services object

    uint32_t enumCalls;
    wchar_t classSeen[64];
    uint32_t resetCalls;
    uint32_t nextCalls;
    int32_t nextTimeout;
    uint32_t nextCount;

    uint32_t getCalls;
    uint32_t valueBstrs;        // text values handed out (each must be freed by the client)
};

// A process that never calls KxTestWmi_Configure (a program that a test
// starts, such as a command-line host) serves the scenario in the file that
// this environment variable names: the bytes of one KxWmiScenario, read again
// at each locator. A named file that is not one whole scenario makes the class
// factory refuse, like kWmiFailCreate; with the variable unset nothing is served.
constexpr const wchar_t* kWmiScenarioVariable = L"KXTEST_WMI_SCENARIO";

using KxWmiConfigureFn = void (*)(const KxWmiScenario* scenario);  // also clears the stats; takes priority over the file
using KxWmiStatsFn = void (*)(KxWmiStats* stats);

}  // extern "C"
