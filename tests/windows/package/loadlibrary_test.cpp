// examples/loadlibrary.c under Wine, beside KxIllumLib.dll as the Windows
// README tells a host to put it, on the machine of the kxillum.exe tests
// (NvidiaMachine.h: NVIDIA, AMD, NVIDIA): it prints what the README shows.
// The README's blocks are extracted at build time (readme_blocks.cmake) into
// the files beside this program. One CTest per System32 layout: the test
// nvapi64.dll there, or none (a machine without NVIDIA's driver).
#include <cstdio>
#include <string>

#include "tests/windows/cli/NvidiaMachine.h"
#include "tests/windows/cli/ToolRun.h"

using namespace kxtest;

namespace {

// A text file beside this program, with LF line ends; empty when it cannot be read.
std::string ReadBeside(const wchar_t* name) {
    std::string text;
    if (FILE* file = ::_wfopen(Beside(name).c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
    }
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

void RunsAsTheReadmeShows(const wchar_t* expectedFile) {
    KX_NVIDIA_MACHINE(machine);
    const std::string expected = ReadBeside(expectedFile);
    KX_REQUIRE(!expected.empty());
    const CToolRun run = RunProgram(L"loadlibrary.exe", L"");
    KX_CHECK_EQ(run.exit, 0u);
    if (!KX_CHECK(run.out == expected))
        std::printf("    the README shows:\n%s    the example printed:\n%s", expected.c_str(), run.out.c_str());
    KX_CHECK(run.err.empty());
}

}  // namespace

KX_TEST(GpuApi_ExampleOutputIsTheReadmes) { RunsAsTheReadmeShows(L"loadlibrary-gpu-api.txt"); }

KX_TEST(NoGpuApi_ExampleOutputIsTheReadmes) { RunsAsTheReadmeShows(L"loadlibrary-no-gpu-api.txt"); }

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
