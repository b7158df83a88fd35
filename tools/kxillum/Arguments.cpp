/*
 * Turns argument text into checked values and words the message when a text does not fit. The four
 * parsers work on a local value and store it only after the last check, so a false return leaves
 * the caller's output as it was and fills *error. Refused text is quoted through ArgumentText,
 * which keeps blanks and control characters visible. NearestName stands apart: it ranks candidate
 * names by EditDistance and reports no error.
 */
#include "tools/kxillum/Arguments.h"

#include <algorithm>

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "host/JsonRead.h"
#include "host/ZoneControlJson.h"

namespace kx::tool {

namespace {

// Returns false every time, so a parser can fill *error and fail in one return statement.
bool Refuse(const char* name, const std::string& text, const std::string& why, std::string* error) {
    *error = std::string(name) + " " + ArgumentText(text) + ": " + why;
    return false;
}

}  // namespace

bool ParseColourList(const char* name, const std::string& text, std::vector<uint32_t>* colours, std::string* error) {
    std::vector<uint32_t> out;
    size_t from = 0;
    while (true) {
        const size_t comma = text.find(',', from);
        std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        item.erase(0, item.find_first_not_of(' '));
        // For an item of blanks alone, npos + 1 wraps to 0 and the whole item is erased.
        item.erase(item.find_last_not_of(' ') + 1);
        uint32_t word = 0;
        if (!ParseColour(item, &word)) {
            *error = std::string(name) + " " + ArgumentText(text) + ": '" + ArgumentText(item) +
                     "' is not a colour (a name, #RRGGBB or RRGGBB)";
            return false;
        }
        // Checked after parsing and before storing: the 64th colour still fits, a valid 65th is
        // refused.
        if (out.size() == 64) {
            *error = std::string(name) + ": more than 64 colours";
            return false;
        }
        out.push_back(word);
        // Text ending in a comma goes round once more with an empty item, so "red," hands
        // ParseColour "red" and then "".
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    *colours = std::move(out);
    return true;
}

std::string ArgumentText(const std::string& text) {
    bool plain = !text.empty() && text.size() <= 40;
    for (const unsigned char c : text) plain = plain && c > 0x20 && c < 0x7F;
    return plain ? text : DescribeJsonValue(nlohmann::ordered_json(text));
}

bool ParseIndexArgument(const char* name, const std::string& text, int32_t* index, std::string* error) {
    uint64_t n = 0;
    if (!ParseUnsigned(text, &n)) return Refuse(name, text, "not an index (0, 1, 2, ...)", error);
    // Must come before the cast, which would turn 2147483648 into a negative index.
    if (n > INT32_MAX) return Refuse(name, text, "out of range 0-" + std::to_string(INT32_MAX), error);
    *index = static_cast<int32_t>(n);
    return true;
}

bool ParseWholeArgument(const char* name, const std::string& text, uint32_t max, const char* range, uint32_t* value,
                        std::string* error) {
    uint64_t n = 0;
    if (!ParseUnsigned(text, &n)) return Refuse(name, text, std::string("not a number in ") + range, error);
    if (n > max) return Refuse(name, text, std::string("out of range ") + range, error);
    *value = static_cast<uint32_t>(n);
    return true;
}

bool ParseSecondsArgument(const char* name, const std::string& text, double max, double* seconds, std::string* error) {
    const std::string range = "0-" + std::to_string(static_cast<long long>(max));
    // Digits with at most one point among them: from_chars alone would take "inf", "nan", "1e9" and a sign.
    bool plain = false;
    // A second point ends the scan with plain false; "." alone never sets it, as it has no digit.
    size_t points = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            plain = true;
        } else if (c != '.' || ++points > 1) {
            plain = false;
            break;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    const bool whole = end == text.data() + text.size();
    // Too large a number is still well formed, so result_out_of_range passes here and gets the
    // range message below.
    if (!plain || !whole || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return Refuse(name, text, "not a number of seconds (" + range + ")", error);
    if (ec != std::errc() || !std::isfinite(value) || value > max)
        return Refuse(name, text, "out of range " + range + " (seconds)", error);
    *seconds = value;
    return true;
}

namespace {

// Letters added, dropped, changed, or two neighbours swapped (optimal string alignment).
size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap counts once: "lsit" to "list" is 1 here, where two changed letters would make
            // 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    // One above the largest distance accepted; the strict comparison below also keeps the earlier
    // name on a tie.
    size_t bestDistance = 3;
    for (const std::string& name : names) {
        const size_t distance = EditDistance(word, name);
        // Keeps short words from matching almost anything: "of" and "on" differ by 1, but 2 < 2
        // fails.
        if (distance < bestDistance && distance * 2 < std::max(word.size(), name.size())) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace kx::tool
