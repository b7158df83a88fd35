#include "service/net/Allow.h"

#include <algorithm>

namespace kx::service {

namespace {

using Bytes = std::array<uint8_t, 16>;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Four decimal parts of 0-255, none with a leading zero: written here rather
// than by the system's parser, which on Windows also takes "10.1" and octal
// parts, so that an entry means the same machines everywhere.
bool ParseV4(const std::string& text, Bytes* bytes) {
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
        const size_t begin = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 3)
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        const size_t digits = at - begin;
        if (digits == 0 || value > 255 || (digits > 1 && text[begin] == '0')) return false;
        (*bytes)[part] = static_cast<uint8_t>(value);
    }
    return at == text.size();
}

bool ParseV6(const std::string& text, Bytes* bytes) {
    // Hex words, colons and an embedded IPv4 address only: no zone index, which names an interface of this machine.
    if (text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    error_code ec;
    const asio::ip::address_v6 address = asio::ip::make_address_v6(text, ec);
    if (ec) return false;
    *bytes = address.to_bytes();
    return true;
}

// A prefix length: 1-3 decimal digits, at most `most`.
bool ParsePrefix(const std::string& text, unsigned most, unsigned* prefix) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *prefix = static_cast<unsigned>(std::stoul(text));
    return *prefix <= most;
}

// ::ffff:a.b.c.d to a.b.c.d in the first four bytes; false for any other address.
bool Unmap(Bytes* bytes) {
    const bool mapped = std::all_of(bytes->begin(), bytes->begin() + 10, [](uint8_t b) { return b == 0; }) &&
                        (*bytes)[10] == 0xFF && (*bytes)[11] == 0xFF;
    if (!mapped) return false;
    std::copy(bytes->begin() + 12, bytes->end(), bytes->begin());
    std::fill(bytes->begin() + 4, bytes->end(), 0);
    return true;
}

// Clears the bits past `prefix`; true when they were all zero already.
bool MaskTo(unsigned prefix, Bytes* bytes) {
    bool clean = true;
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned kept = prefix >= 8 * (i + 1) ? 8 : prefix > 8 * i ? prefix - 8 * i : 0;
        const uint8_t mask = static_cast<uint8_t>(0xFF00u >> kept);
        if (((*bytes)[i] & ~mask & 0xFF) != 0) clean = false;
        (*bytes)[i] &= mask;
    }
    return clean;
}

std::string RangeText(bool v4, const Bytes& bytes, unsigned prefix) {
    std::string text;
    if (v4) {
        text = asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}).to_string();
    } else {
        text = asio::ip::address_v6(bytes).to_string();
    }
    return prefix == (v4 ? 32u : 128u) ? text : text + "/" + std::to_string(prefix);
}

}  // namespace

bool CAllowList::Parse(const std::vector<std::string>& values, CAllowList* list, std::string* error) {
    CAllowList parsed;
    for (const std::string& value : values) {
        size_t begin = 0;
        for (;;) {
            const size_t comma = std::min(value.find(',', begin), value.size());
            const std::string entry = Trimmed(value.substr(begin, comma - begin));
            const auto refuse = [&](const std::string& why) {
                *error = "--allow " + (entry.empty() ? "\"" + value + "\"" : entry) + ": " + why;
                return false;
            };
            if (entry.empty()) return refuse("an empty entry; ADDRESS[/PREFIX],... (192.168.1.20, 10.0.0.0/8, fd00::/8)");
            const size_t slash = entry.find('/');
            const std::string address = entry.substr(0, slash);
            Range range;
            range.v4 = address.find(':') == std::string::npos;
            if (!(range.v4 ? ParseV4(address, &range.bytes) : ParseV6(address, &range.bytes)))
                return refuse(address + " is not an IPv4 or IPv6 address (192.168.1.20, fd00::20)");
            const unsigned most = range.v4 ? 32 : 128;
            range.prefix = most;
            if (slash != std::string::npos && !ParsePrefix(entry.substr(slash + 1), most, &range.prefix))
                return refuse("the prefix length is 0-" + std::to_string(most));
            Bytes network = range.bytes;
            // A prefix that cuts into the address is refused rather than widened: 192.168.1.20/24
            // could mean the one machine as well as the whole network.
            if (!MaskTo(range.prefix, &network))
                return refuse("bits past the prefix are set (the network is " +
                              RangeText(range.v4, network, range.prefix) + ", the one address " +
                              RangeText(range.v4, range.bytes, most) + ")");
            if (!range.v4 && range.prefix >= 96 && Unmap(&range.bytes)) {
                range.v4 = true;
                range.prefix -= 96;
            }
            parsed.m_ranges.push_back(range);
            if (comma == value.size()) break;
            begin = comma + 1;
        }
    }
    *list = std::move(parsed);
    return true;
}

bool CAllowList::Contains(const Range& range, bool v4, const Bytes& bytes) {
    if (range.v4 != v4) return false;
    Bytes network = bytes;
    MaskTo(range.prefix, &network);
    return network == range.bytes;
}

namespace {

// A client's address as Range holds one: an IPv4 address (unmapped) in the first four bytes.
Bytes ClientBytes(const asio::ip::address& client, bool* v4) {
    *v4 = client.is_v4();
    Bytes bytes = {};
    if (*v4) {
        const auto four = client.to_v4().to_bytes();
        std::copy(four.begin(), four.end(), bytes.begin());
    } else {
        bytes = client.to_v6().to_bytes();
        *v4 = Unmap(&bytes);
    }
    return bytes;
}

}  // namespace

bool IsLocalUser(const asio::ip::address& client) {
    static constexpr Bytes kLoopback4 = {127, 0, 0, 1}, kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    bool v4 = false;
    const Bytes bytes = ClientBytes(client, &v4);
    return bytes == (v4 ? kLoopback4 : kLoopback6);
}

bool CAllowList::Admits(const asio::ip::address& client) const {
    if (m_ranges.empty()) return true;
    // The local user, whatever the list says.
    if (IsLocalUser(client)) return true;
    bool v4 = false;
    const Bytes bytes = ClientBytes(client, &v4);
    return std::any_of(m_ranges.begin(), m_ranges.end(),
                       [&](const Range& range) { return Contains(range, v4, bytes); });
}

std::string CAllowList::Text() const {
    std::string text;
    for (const Range& range : m_ranges)
        text += (text.empty() ? "" : ",") + RangeText(range.v4, range.bytes, range.prefix);
    return text;
}

}  // namespace kx::service
