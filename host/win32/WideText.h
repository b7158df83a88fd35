// Our strings are UTF-8, Windows' own are UTF-16. Every path and environment
// value goes through the wide calls, never the ANSI code page, so that a user
// name outside it still names the right folder. Windows only: nothing else
// needs UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace kx {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// The same, but false (and *out unchanged) for text that is not valid UTF-16
// (an unpaired surrogate), which Utf8FromWide would turn into U+FFFD: for a
// name that has to be handed back to Windows as it was.
bool ExactUtf8FromWide(std::wstring_view text, std::string* out);

// An environment variable's value through the wide call (getenv would give
// the ANSI code page's spelling, not UTF-8); empty when it is not set.
std::string EnvironmentText(const wchar_t* name);

// The system's message for an error code (GetLastError, a registry status),
// without its trailing period and line end; "error N" when it has none.
std::string SystemErrorText(unsigned long code);

}  // namespace kx
