/*
 * Converts text between UTF-8 and UTF-16 by asking for the length first and then filling a string
 * of that size. Environment values and system messages are fetched as UTF-16 and pass through the
 * same conversion.
 */
#include "host/win32/WideText.h"

#include "host/win32/Windows.h"

namespace kx {

std::wstring WideFromUtf8(std::string_view text) {
    // The API fails on a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    // The length is passed explicitly, so n counts no terminator: the two bytes of "é" give n = 1.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool ExactUtf8FromWide(std::wstring_view text, std::string* out) {
    if (text.empty()) {
        out->clear();
        return true;
    }
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    std::string converted(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), converted.data(), n,
                          nullptr, nullptr);
    *out = std::move(converted);
    return true;
}

std::string EnvironmentText(const wchar_t* name) {
    std::wstring value(32768, L'\0');  // the longest a variable can be
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // On success n leaves out the terminator; for a buffer too small it is the size needed, hence
    // the second test. A variable set to nothing also gives 0 and reads as unset.
    if (n == 0 || n >= value.size()) return {};
    value.resize(n);
    return Utf8FromWide(value);
}

std::string SystemErrorText(unsigned long code) {
    wchar_t buffer[256];
    // No arguments are passed, so placeholders such as %1 must stay as they are. Without a message
    // n is 0, the view is empty and the result is, for code 5, "error 5".
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                     buffer, sizeof buffer / sizeof buffer[0], nullptr);
    std::string text = Utf8FromWide(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace kx
