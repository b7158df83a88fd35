// The one rule for a profile's name, whoever gives it (an SDK client, the
// page, a file in the profile folder): the name becomes NAME.json on every
// OS we build for, so it has to be a plain file name there and text every
// message can quote as it is.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// Whether a profile name is a plain file name: valid, printable UTF-8 that
// PrintableText leaves as it is, no separators, no leading dot, nothing
// that Windows drops or reserves (CON, NUL, COM1, COM¹, ...). On refusal
// *why says what is wrong.
bool CheckProfileName(std::string_view name, std::string* why);

// Whether a file name (with or without an extension) names a device on
// Windows in every folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9,
// LPT0-LPT9 and COM/LPT with a superscript 1, 2 or 3, in any case.
bool IsWindowsDeviceName(std::string_view fileName);

}  // namespace kx
