// A tiny check kit for the Windows test programs (no GoogleTest for MinGW
// here). A failed check prints where and what, with both values, and the
// program's exit code becomes 1; KX_REQUIRE also leaves the current test.
//
//   KX_TEST(ExportsByOrdinal) { KX_CHECK_EQ(Lookup(7), Lookup("KxInitIllumLib")); }
//   int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
//
// RunAll runs every KX_TEST of the program in definition order, or, with
// arguments, those whose names start with one of them (a name that matches
// nothing is a failure, so a typo cannot pass).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

namespace kx::wincheck {

struct CTestCase {
    const char* name;
    void (*run)();
    CTestCase* next;
};

struct CState {
    CTestCase* first = nullptr;
    CTestCase* last = nullptr;
    unsigned checks = 0;
    unsigned failures = 0;
    const char* current = "";
};

inline CState& State() {
    static CState state;
    return state;
}

struct CRegistrar {
    explicit CRegistrar(CTestCase* test) {
        CState& s = State();
        (s.last ? s.last->next : s.first) = test;
        s.last = test;
    }
};

// Counts one check; prints the failure with the current test's name.
inline bool Report(bool ok, const char* file, int line, const char* what) {
    CState& s = State();
    ++s.checks;
    if (!ok) {
        ++s.failures;
        std::printf("%s:%d: [%s] check failed: %s\n", file, line, s.current, what);
        std::fflush(stdout);
    }
    return ok;
}

template <typename T>
void PrintValue(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        std::printf("%s", v ? "true" : "false");
    } else if constexpr (std::is_enum_v<T>) {
        PrintValue(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        std::printf("%lld (0x%llx)", static_cast<long long>(v), static_cast<unsigned long long>(v));
    } else if constexpr (std::is_integral_v<T>) {
        std::printf("%llu (0x%llx)", static_cast<unsigned long long>(v), static_cast<unsigned long long>(v));
    } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        std::printf("%p", reinterpret_cast<const void*>(v));
    } else {
        std::printf("(value)");
    }
}

// Integers compare by value whatever their signedness (-1 is not 0xFFFFFFFF);
// everything else with ==.
template <typename T>
constexpr bool kIsPlainInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                 !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                                 !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <typename A, typename B>
bool Equal(const A& a, const B& b) {
    if constexpr (kIsPlainInteger<A> && kIsPlainInteger<B>)
        return std::cmp_equal(a, b);
    else
        return a == b;
}

template <typename A, typename B>
bool CheckEq(const A& a, const B& b, const char* file, int line, const char* text) {
    const bool equal = Equal(a, b);
    if (Report(equal, file, line, text)) return true;
    std::printf("    left:  ");
    PrintValue(a);
    std::printf("\n    right: ");
    PrintValue(b);
    std::printf("\n");
    return false;
}

template <typename A, typename B>
bool CheckNe(const A& a, const B& b, const char* file, int line, const char* text) {
    const bool equal = Equal(a, b);
    if (Report(!equal, file, line, text)) return true;
    std::printf("    both:  ");
    PrintValue(a);
    std::printf("\n");
    return false;
}

inline bool CheckWStrEq(const wchar_t* a, const wchar_t* b, const char* file, int line, const char* text) {
    const bool equal = a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
    if (Report(equal, file, line, text)) return true;
    std::printf("    left:  \"%ls\"\n    right: \"%ls\"\n", a ? a : L"(null)", b ? b : L"(null)");
    return false;
}

inline bool CheckBytesEq(const void* a, const void* b, size_t n, const char* file, int line, const char* text) {
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    size_t i = 0;
    while (i < n && pa[i] == pb[i]) ++i;
    if (Report(i == n, file, line, text)) return true;
    std::printf("    first difference at byte %zu: 0x%02x vs 0x%02x\n", i, pa[i], pb[i]);
    return false;
}

inline int RunAll(int argc, char** argv) {
    CState& s = State();
    unsigned ran = 0;
    for (int a = 1; a < argc; ++a) {
        bool matched = false;
        for (CTestCase* t = s.first; t != nullptr; t = t->next)
            matched = matched || std::strncmp(t->name, argv[a], std::strlen(argv[a])) == 0;
        if (!matched) {
            std::printf("no test matches '%s'\n", argv[a]);
            ++s.failures;
        }
    }
    for (CTestCase* t = s.first; t != nullptr; t = t->next) {
        bool selected = argc < 2;
        for (int a = 1; a < argc && !selected; ++a)
            selected = std::strncmp(t->name, argv[a], std::strlen(argv[a])) == 0;
        if (!selected) continue;
        const unsigned before = s.failures;
        s.current = t->name;
        t->run();
        ++ran;
        std::printf("%s %s\n", s.failures == before ? "  ok  " : "  FAIL", t->name);
        std::fflush(stdout);
    }
    if (ran == 0) {
        std::printf("no test ran\n");
        ++s.failures;
    }
    std::printf("%u tests, %u checks, %u failed\n", ran, s.checks, s.failures);
    return s.failures == 0 ? 0 : 1;
}

}  // namespace kx::wincheck

#define KX_TEST(name)                                                                     \
    static void name();                                                                   \
    static ::kx::wincheck::CTestCase name##_case{#name, &name, nullptr};                  \
    static const ::kx::wincheck::CRegistrar name##_registrar(&name##_case);               \
    static void name()

#define KX_CHECK(cond) ::kx::wincheck::Report(static_cast<bool>(cond), __FILE__, __LINE__, #cond)
#define KX_CHECK_EQ(a, b) ::kx::wincheck::CheckEq((a), (b), __FILE__, __LINE__, #a " == " #b)
#define KX_CHECK_NE(a, b) ::kx::wincheck::CheckNe((a), (b), __FILE__, __LINE__, #a " != " #b)
#define KX_CHECK_WSTREQ(a, b) ::kx::wincheck::CheckWStrEq((a), (b), __FILE__, __LINE__, #a " == " #b)
#define KX_CHECK_BYTES_EQ(a, b, n) ::kx::wincheck::CheckBytesEq((a), (b), (n), __FILE__, __LINE__, #a " == " #b)
// Leaves the test at once when the condition fails (later checks would
// dereference what it guards).
#define KX_REQUIRE(cond) \
    do {                 \
        if (!KX_CHECK(cond)) return; \
    } while (0)
