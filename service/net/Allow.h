// Who may connect: --allow's addresses and networks. The listener asks it of
// every connection before anything else, for the SDK port and the page alike.
// This machine's own 127.0.0.1 and ::1 are always served, and an IPv4 client
// that a dual-stack socket shows as ::ffff:a.b.c.d is its IPv4 address.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "service/net/Net.h"

namespace kx::service {

// The user at this machine: 127.0.0.1 (also as ::ffff:127.0.0.1) or ::1, and
// no other loopback address.
bool IsLocalUser(const asio::ip::address& client);

class CAllowList {
public:
    // No --allow: everyone who reaches the port.
    CAllowList() = default;

    // Every --allow value ("192.168.1.20", "10.0.0.0/8,fd00::/8"), each split at
    // its commas. An entry is an IPv4 or IPv6 address with an optional prefix
    // length (0-32, 0-128) whose host bits are zero; ::ffff:a.b.c.d is taken as
    // a.b.c.d. False with *error naming the entry; *list is then unchanged.
    static bool Parse(const std::vector<std::string>& values, CAllowList* list, std::string* error);

    bool Empty() const { return m_ranges.empty(); }
    bool Admits(const asio::ip::address& client) const;
    // The entries as --allow takes them back: "192.168.1.20,10.0.0.0/8".
    std::string Text() const;

private:
    struct Range {
        bool v4 = false;
        std::array<uint8_t, 16> bytes = {};  // an IPv4 network in the first four
        unsigned prefix = 0;
    };
    static bool Contains(const Range& range, bool v4, const std::array<uint8_t, 16>& bytes);

    std::vector<Range> m_ranges;
};

}  // namespace kx::service
