// The registry text parsers on any text in a buffer of any capacity, held in a
// heap block of exactly that many units (with or without a terminator inside):
// no unit outside the buffer is read or written, nothing past the original
// text and its terminator is written, and each result agrees with a plain
// reference written here from the parsing rules.
#include <memory>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "src/discovery/Parsers.h"

namespace {

using kx::WChar;
using kx::fuzz::CFuzzInput;
using Text = std::u16string;

constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
constexpr bool IsDecimalSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

uint32_t HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10u;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10u;
    return 0;
}

// ---- Reference rules --------------------------------------------------------

Text RefCleanDeviceDesc(const Text& t) {
    const size_t semicolon = t.rfind(u';');
    return semicolon == Text::npos ? t : t.substr(semicolon + 1);
}

Text RefTrimBlanks(const Text& t) {
    size_t first = 0;
    while (first < t.size() && IsBlank(t[first])) ++first;
    if (first == t.size()) return t;  // empty, or blanks and tabs only
    size_t end = t.size();
    while (IsBlank(t[end - 1])) --end;
    return t.substr(first, end - first);
}

uint32_t RefHex(const Text& t) {
    uint32_t value = 0;
    for (char16_t c : t) value = value * 16u + HexValue(c);  // the same sum, walked from the front
    return value;
}

struct Ids {
    bool ok;
    uint32_t v[4];
};

Ids RefInstanceId(const Text& t) {
    Ids out{false, {0, 0, 0, 0}};
    if (t.size() < 35) return out;
    const size_t starts[4] = {8, 17, 29, 33};
    for (size_t g = 0; g < 4; ++g) out.v[g] = RefHex(t.substr(starts[g], 4));
    out.ok = true;
    return out;
}

// The low 8 bits of the decimal number at the front of a piece.
uint8_t RefDecimalLow8(const Text& piece) {
    size_t p = 0;
    while (p < piece.size() && IsDecimalSpace(piece[p])) ++p;
    bool negative = false;
    if (p < piece.size() && (piece[p] == u'+' || piece[p] == u'-')) negative = piece[p++] == u'-';
    unsigned low = 0;
    for (; p < piece.size() && piece[p] >= u'0' && piece[p] <= u'9'; ++p) low = (low * 10u + (piece[p] - u'0')) & 0xFFu;
    return static_cast<uint8_t>(negative ? (256u - low) & 0xFFu : low);
}

void RefLocation(const Text& t, bool useLast, uint8_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    const size_t o = useLast ? t.rfind(u'(') : t.find(u'(');
    const size_t c = useLast ? t.rfind(u')') : t.find(u')');
    const long open = o == Text::npos ? -1 : static_cast<long>(o);
    const long close = c == Text::npos ? -1 : static_cast<long>(c);
    const long length = close - open - 1;
    if (length <= 0) return;
    const Text part = t.substr(static_cast<size_t>(open + 1), static_cast<size_t>(length));
    size_t n = 0;
    size_t at = 0;
    while (n < 3) {
        while (at < part.size() && part[at] == u',') ++at;
        if (at == part.size()) break;
        size_t end = part.find(u',', at);
        if (end == Text::npos) end = part.size();
        out[n++] = RefDecimalLow8(part.substr(at, end - at));
        at = end;
    }
}

// ---- The buffer under test --------------------------------------------------

// `capacity` units in a heap block of exactly that size: the text, then (when
// it is shorter) a terminator, then filler that the routines must not need.
class CTextBuffer {
public:
    CTextBuffer(CFuzzInput& in, size_t maxCapacity)
        : m_capacity(in.Below(static_cast<uint32_t>(maxCapacity + 1))),
          m_units(new WChar[m_capacity]),
          m_before(m_capacity, u'\0') {
        const Text text = in.Text(m_capacity);
        for (size_t i = 0; i < m_capacity; ++i) m_units[i] = i < text.size() ? text[i] : u'\x4242';
        if (text.size() < m_capacity) m_units[text.size()] = 0;
        for (size_t i = 0; i < m_capacity; ++i) m_before[i] = m_units[i];
    }

    WChar* Units() { return m_units.get(); }
    size_t Capacity() const { return m_capacity; }
    // The text as the routines see it: up to the first zero or the end of the buffer.
    Text Now() const { return TextOf(m_units.get()); }
    Text Before() const { return TextOf(m_before.data()); }
    bool Unchanged() const {
        for (size_t i = 0; i < m_capacity; ++i)
            if (m_units[i] != m_before[i]) return false;
        return true;
    }
    // Units after the original text and its terminator keep their values.
    bool TailUnchanged() const {
        for (size_t i = Before().size() + 1; i < m_capacity; ++i)
            if (m_units[i] != m_before[i]) return false;
        return true;
    }

private:
    Text TextOf(const WChar* units) const {
        size_t n = 0;
        while (n < m_capacity && units[n] != 0) ++n;
        return Text(units, n);
    }

    size_t m_capacity;
    std::unique_ptr<WChar[]> m_units;
    Text m_before;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    switch (in.Below(5)) {
    case 0: {
        CTextBuffer b(in, 600);
        kx::CleanDeviceDesc(b.Units(), b.Capacity());
        KX_FUZZ_CHECK(b.Now() == RefCleanDeviceDesc(b.Before()));
        KX_FUZZ_CHECK(b.TailUnchanged());
        break;
    }
    case 1: {
        CTextBuffer b(in, 600);
        kx::TrimBlanks(b.Units(), b.Capacity());
        KX_FUZZ_CHECK(b.Now() == RefTrimBlanks(b.Before()));
        KX_FUZZ_CHECK(b.TailUnchanged());
        // Trimming twice changes nothing more.
        const Text once = b.Now();
        kx::TrimBlanks(b.Units(), b.Capacity());
        KX_FUZZ_CHECK(b.Now() == once);
        break;
    }
    case 2: {
        CTextBuffer b(in, 12);
        KX_FUZZ_CHECK(kx::ParseHexDigits(b.Units(), b.Capacity()) == RefHex(b.Before()));
        KX_FUZZ_CHECK(b.Unchanged());
        break;
    }
    case 3: {
        CTextBuffer b(in, 300);
        uint32_t v[4] = {1, 2, 3, 4};
        const bool ok = kx::ParseInstanceId(b.Units(), b.Capacity(), &v[0], &v[1], &v[2], &v[3]);
        const Ids ref = RefInstanceId(b.Before());
        KX_FUZZ_CHECK(ok == ref.ok);
        for (int g = 0; g < 4; ++g) KX_FUZZ_CHECK(v[g] == ref.v[g]);
        for (int g = 0; g < 4; ++g) KX_FUZZ_CHECK(v[g] <= 0xFFFFu);
        KX_FUZZ_CHECK(b.Unchanged());
        break;
    }
    default: {
        const bool useLast = in.Bool();
        CTextBuffer b(in, 600);
        uint8_t got[3] = {0xEE, 0xEE, 0xEE};
        kx::ParseLocation(b.Units(), b.Capacity(), useLast, &got[0], &got[1], &got[2]);
        uint8_t ref[3];
        RefLocation(b.Before(), useLast, ref);
        for (int k = 0; k < 3; ++k) KX_FUZZ_CHECK(got[k] == ref[k]);
        KX_FUZZ_CHECK(b.Unchanged());
        break;
    }
    }
    return 0;
}
