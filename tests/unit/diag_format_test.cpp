// DiagLog's line: the hand-made formatting into a fixed buffer, and the line
// as it reaches the GPU API provider's debugger output.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>

#include "src/display/DiagFormat.h"
#include "src/display/DiagLog.h"
#include "sim/SimDebugOutput.h"

namespace kx::test {
namespace {

struct FormatRow {
    const char* name;
    const wchar_t* format;
    int32_t status;
    size_t capacity;  // units, terminator included
    const wchar_t* expected;
};

void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.name; }

const FormatRow kRows[] = {
    {"Message", L"NvAPI_GPU_ClientIllumZonesGetInfo: %d", -5, 256, L"NvAPI_GPU_ClientIllumZonesGetInfo: -5\n"},
    {"Zero", L"NvAPI_GPU_ClientIllumZonesSetControl: %d", 0, 256, L"NvAPI_GPU_ClientIllumZonesSetControl: 0\n"},
    {"Negative", L"%d", -104, 256, L"-104\n"},
    {"Int32Min", L"%d", INT32_MIN, 256, L"-2147483648\n"},
    {"Int32Max", L"%d", INT32_MAX, 256, L"2147483647\n"},
    {"EveryConversion", L"%d|%d", 40, 256, L"40|40\n"},
    {"Percent", L"100%% at %d%%", 7, 256, L"100% at 7%\n"},
    {"OnlyDAndPercentConvert", L"%x %s %", 1, 256, L"%x %s %\n"},
    {"EmptyFormat", L"", 1, 256, L"\n"},
    {"NullFormat", nullptr, 3, 256, L"\n"},
    {"CutKeepsTheEnd", L"abcdef", 0, 5, L"abc\n"},
    {"CutInsideTheNumber", L"%d", -123456, 5, L"-12\n"},
    {"CutAtTheMinus", L"%d", -9, 3, L"-\n"},
    {"FitsExactly", L"abc", 0, 5, L"abc\n"},
    {"CapacityTwo", L"abc", 0, 2, L"\n"},
    {"CapacityOne", L"abc", 0, 1, L""},
};

class CDiagFormatTest : public ::testing::TestWithParam<FormatRow> {};

TEST_P(CDiagFormatTest, WritesTheLineAndNothingPastTheCapacity) {
    const FormatRow& row = GetParam();
    wchar_t buffer[300];
    for (wchar_t& u : buffer) u = L'#';
    const size_t n = FormatDiagLine(buffer, row.capacity, row.format, row.status);
    EXPECT_EQ(std::wstring(buffer), std::wstring(row.expected));
    EXPECT_EQ(n, std::wcslen(row.expected));
    for (size_t i = row.capacity; i < sizeof buffer / sizeof buffer[0]; ++i) ASSERT_EQ(buffer[i], L'#') << "unit " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, CDiagFormatTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CDiagFormatLimitsTest, CapacityZeroWritesNothing) {
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(FormatDiagLine(buffer, 0, L"%d", 5), 0u);
    for (wchar_t u : buffer) EXPECT_EQ(u, L'#');
}

TEST(CDiagFormatLimitsTest, ALongFormatIsCutToTheLineBuffer) {
    const std::wstring format(999, L'x');
    wchar_t buffer[kDiagLineCapacity + 8];
    const size_t n = FormatDiagLine(buffer, kDiagLineCapacity, format.c_str(), 0);
    ASSERT_EQ(n, kDiagLineCapacity - 1);
    EXPECT_EQ(buffer[n - 2], L'x');
    EXPECT_EQ(buffer[n - 1], L'\n');
    EXPECT_EQ(buffer[n], L'\0');
}

// DiagLog formats, then hands the finished line to the debugger output once.
TEST(CDiagLogTest, TheFinishedLineReachesTheDebuggerOutput) {
    sim::ResetDebugLine();
    DiagLog(L"NvAPI_GPU_ClientIllumZonesGetControl: %d", INT32_MIN);
    EXPECT_EQ(std::wstring(sim::LastDebugLine().text), L"NvAPI_GPU_ClientIllumZonesGetControl: -2147483648\n");
    EXPECT_EQ(sim::LastDebugLine().count, 1u);
    const std::wstring longFormat(400, L'y');
    DiagLog(longFormat.c_str(), 0);
    EXPECT_EQ(std::wstring(sim::LastDebugLine().text), std::wstring(kDiagLineCapacity - 2, L'y') + L"\n");
    EXPECT_EQ(sim::LastDebugLine().count, 2u);
    sim::ResetDebugLine();
}

}  // namespace
}  // namespace kx::test
