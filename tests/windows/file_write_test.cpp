// Replacing a file on Windows (host/win32/FileWrite.cpp): a file already at
// the temporary's name is neither truncated nor moved over the target; the
// write fails and says so, and the target keeps what it held.
#include "host/FileWrite.h"

#include <cstdio>
#include <string>

#include "host/win32/WideText.h"
#include "host/win32/Windows.h"
#include "tests/windows/WinCheck.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
    const HANDLE file = ::CreateFileW(kx::WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
                    written == text.size();
    ::CloseHandle(file);
    return ok;
}

// The file's bytes, or "(unreadable)".
std::string ReadText(const std::string& path) {
    const HANDLE file = ::CreateFileW(kx::WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(unreadable)";
    std::string text;
    char chunk[256];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0 && got != 0) text.append(chunk, got);
    ::CloseHandle(file);
    return text;
}

std::string Fixed(const std::string& folder, const std::string&) { return folder + ".fixed.tmp"; }

}  // namespace

KX_TEST(AFileAtTheTemporaryNameIsLeftAloneAndTheWriteFails) {
    wchar_t temp[MAX_PATH] = {};
    KX_REQUIRE(::GetTempPathW(MAX_PATH, temp) != 0);
    const std::string folder = kx::Utf8FromWide(temp) + "kxillum-write-" + std::to_string(::GetCurrentProcessId());
    KX_REQUIRE(::CreateDirectoryW(kx::WideFromUtf8(folder).c_str(), nullptr) != 0);
    const std::string target = folder + "\\lights.json", temporary = folder + "\\.fixed.tmp";
    std::string error;
    KX_CHECK_EQ(kx::WriteFileReplacing(target, "the old profile", &error), kx::WriteFileStatus::Ok);
    KX_REQUIRE(WriteText(temporary, "someone else's"));

    KX_CHECK_EQ(kx::WriteFileReplacing(target, "the new profile", &error, Fixed), kx::WriteFileStatus::Failed);
    if (!KX_CHECK(error.rfind(target + ": ", 0) == 0)) std::printf("    error: %s\n", error.c_str());
    const std::string kept = ReadText(target), other = ReadText(temporary);
    if (!KX_CHECK(kept == "the old profile")) std::printf("    the target holds: %s\n", kept.c_str());
    if (!KX_CHECK(other == "someone else's")) std::printf("    the temporary's name holds: %s\n", other.c_str());

    ::DeleteFileW(kx::WideFromUtf8(target).c_str());
    ::DeleteFileW(kx::WideFromUtf8(temporary).c_str());
    KX_CHECK(::RemoveDirectoryW(kx::WideFromUtf8(folder).c_str()) != 0);
}
