#include "tests/windows/cli/NvidiaMachine.h"

#include "tests/windows/cli/ToolRun.h"

namespace kxtest {

const wchar_t* const kRx7900 = L"PCI\\VEN_1002&DEV_744C&SUBSYS_0E3B1002&REV_C8\\6&2F1C0A9&0&00000010";
const wchar_t* const kRtx3060 = L"PCI\\VEN_10DE&DEV_2504&SUBSYS_397D1462&REV_A1\\4&1C3D5E7F&0&0048";
const wchar_t* const kRtx4080 = L"PCI\\VEN_10DE&DEV_2704&SUBSYS_40B11458&REV_A1\\4&9A8B7C6&0&0010";

const CAdapterRow kNvidiaMachineInventory[3] = {
    {"NVIDIA", "NVIDIA GeForce RTX 3060", "10DE", "2504", "1462", "397D", 3, "03:00.0", 1536, "31.0.15.5186"},
    {"AMD", "AMD Radeon RX 7900 XT", "1002", "744C", "1002", "0E3B", 5, "05:00.0", 2044, "31.0.22011.4008"},
    {"NVIDIA", "NVIDIA GeForce RTX 4080", "10DE", "2704", "1458", "40B1", 10, "0A:00.0", 4096, "31.0.15.5222"},
};

CEnvironmentFile::CEnvironmentFile(const wchar_t* variable, const wchar_t* name)
    : m_variable(variable), m_path(Beside(name)) {
    ::DeleteFileW(m_path.c_str());  // nothing from an earlier run
    m_ok = ::SetEnvironmentVariableW(m_variable, m_path.c_str()) != FALSE;
}

CEnvironmentFile::~CEnvironmentFile() {
    ::SetEnvironmentVariableW(m_variable, nullptr);
    ::DeleteFileW(m_path.c_str());
}

bool CEnvironmentFile::Write(const void* data, size_t bytes) {
    const HANDLE file =
        ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return m_ok = false;
    DWORD written = 0;
    const bool wrote = ::WriteFile(file, data, static_cast<DWORD>(bytes), &written, nullptr) && written == bytes;
    ::CloseHandle(file);
    return m_ok = m_ok && wrote;
}

CNvidiaMachine::CNvidiaMachine(size_t scenarioBytes) : m_file(kWmiScenarioVariable, L"kxtest_wmi.scenario") {
    const std::unique_ptr<KxWmiScenario> scenario = Scenario({
        Controller(kRtx3060, 1536u * kMiB),
        Controller(kRtx4080, 0xFFFFFFFFu),
        Controller(kRx7900, 2044u * kMiB),
    });
    // Only the first `scenarioBytes` of the scenario are written when fewer are asked for.
    m_ok = m_provider.Ok() && m_file.Write(scenario.get(), scenarioBytes) &&
           m_fixtures.Write({
               Board(kRx7900, L"AMD Radeon RX 7900 XT", 5, 161, L"9-12-2023", L"31.0.22011.4008"),
               Board(kRtx3060, L"NVIDIA GeForce RTX 3060", 3, 162, L"2-20-2024", L"31.0.15.5186"),
               Board(kRtx4080, L"NVIDIA GeForce RTX 4080", 10, 163, L"3-1-2024", L"31.0.15.5222"),
           });
}

}  // namespace kxtest
