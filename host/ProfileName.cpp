#include "host/ProfileName.h"

#include <algorithm>
#include <iterator>

#include "host/PrintableText.h"

namespace kx {

bool IsWindowsDeviceName(std::string_view fileName) {
    // Windows ignores the extension and the blanks before it.
    std::string base(fileName.substr(0, fileName.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& ch : base) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* r) { return base == r; })) return true;
    if (base.rfind("COM", 0) != 0 && base.rfind("LPT", 0) != 0) return false;
    const std::string_view digit = std::string_view(base).substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    // U+00B9, U+00B2, U+00B3 in UTF-8: Windows takes them for the digits 1, 2, 3.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool CheckProfileName(std::string_view name, std::string* why) {
    if (name.empty()) {
        *why = "a profile needs a name";
        return false;
    }
    if (name.size() > 100) {
        *why = "a profile name has at most 100 bytes";
        return false;
    }
    for (char ch : name) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos) {
            *why = "a profile name is a plain file name (no / \\ : * ? \" < > | or control characters)";
            return false;
        }
    }
    // Invalid UTF-8 (stray bytes, overlong forms, surrogates) comes back escaped, and
    // every message that quotes a name then shows it as it is.
    if (PrintableText(name, std::string_view::npos) != name) {
        *why = "a profile name is printable UTF-8 (no invalid sequences, C1 controls or direction controls)";
        return false;
    }
    if (name.front() == '.') {
        *why = "a profile name does not start with a dot";
        return false;
    }
    if (name.back() == '.' || name.back() == ' ') {
        *why = "a profile name does not end with a dot or a blank";
        return false;
    }
    if (IsWindowsDeviceName(name)) {
        *why = "\"" + std::string(name) + "\" is a device name on Windows";
        return false;
    }
    return true;
}

}  // namespace kx
