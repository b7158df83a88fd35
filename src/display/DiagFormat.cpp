#include "src/display/DiagFormat.h"

namespace kx {

size_t FormatDiagLine(wchar_t* out, size_t capacity, const wchar_t* format, int32_t status) noexcept {
    if (capacity == 0) return 0;
    const size_t room = capacity - 1;                  // units before the terminator
    const size_t textRoom = room == 0 ? 0 : room - 1;  // and before the final '\n'
    size_t n = 0;
    auto put = [&](wchar_t c) {
        if (n < textRoom) out[n++] = c;
    };
    for (const wchar_t* p = format; p != nullptr && *p != L'\0' && n < textRoom; ++p) {
        if (p[0] == L'%' && p[1] == L'd') {
            // Digits of |status| backwards; the magnitude is taken unsigned so
            // that INT32_MIN has one.
            wchar_t digits[10];
            size_t count = 0;
            uint32_t magnitude = status < 0 ? 0u - static_cast<uint32_t>(status) : static_cast<uint32_t>(status);
            do {
                digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (status < 0) put(L'-');
            while (count != 0) put(digits[--count]);
            ++p;
        } else if (p[0] == L'%' && p[1] == L'%') {
            put(L'%');
            ++p;
        } else {
            put(*p);
        }
    }
    if (n < room) out[n++] = L'\n';
    out[n] = L'\0';
    return n;
}

}  // namespace kx
