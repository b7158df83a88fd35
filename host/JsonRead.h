// Reading JSON that someone else wrote (rig files, profiles, the service's
// requests): a document too deep, too large or with a key given twice is
// refused with a message that names where, never echoing the offending value
// whole, so that no input can make us recurse without bound or flood a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kx {

// Objects and arrays nested deeper than this are refused: our files are a
// handful of levels deep, and a bound keeps every later walk shallow.
constexpr size_t kJsonMaxDepth = 64;

// Parses `text` into *out. On failure *error says what and where, e.g.
// "adapters[0].zones[1].control: key \"mode\" appears twice" or
// "line 3, column 7: nested deeper than 64 levels"; *out is untouched.
bool ParseJsonDocument(std::string_view text, nlohmann::ordered_json* out, std::string* error,
                       size_t maxDepth = kJsonMaxDepth);

// A value as a message may show it: numbers, booleans and null as written, a
// string quoted (ASCII, escaped) and cut to a few dozen characters, "an
// object" / "an array". Never recurses into the value.
std::string DescribeJsonValue(const nlohmann::ordered_json& value);
// An object's key as a message's path shows it: printable ASCII (other bytes
// as \xHH), cut to a few dozen characters.
std::string DescribeJsonKey(std::string_view key);

enum class ReadFileStatus : uint8_t {
    Ok,
    NotFound,    // no such file, or a path through a non-directory
    Unreadable,  // cannot be opened or read, or is not a regular file
    TooLarge,    // larger than the limit given
};

// Reads a whole regular file of at most `maxBytes` bytes. The size is checked
// before reading and again while reading, so a file that grows is cut off, not
// read without bound. *error starts with the path.
ReadFileStatus ReadTextFile(const std::string& path, uint64_t maxBytes, std::string* text, std::string* error);

}  // namespace kx
