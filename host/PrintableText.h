// Someone else's text (a client's name, a request header, a key read from a
// file) as a log line or an error message may quote it: nothing in it can end
// the line, drive the terminal or turn the line's text around.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// Valid printable UTF-8 is kept as it is. A byte that is not part of a valid
// UTF-8 character, and an ASCII control (0x00-0x1F, DEL), is written \xNN; a
// valid character that is a C1 control (U+0080-U+009F) or a bidirectional
// control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) is written
// \u{NNNN}. At most `maxBytes` bytes of that come out, each character or
// escape whole; when the rest is left out, "..." follows.
std::string PrintableText(std::string_view text, size_t maxBytes);

}  // namespace kx
