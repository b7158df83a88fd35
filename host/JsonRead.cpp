#include "host/JsonRead.h"
#include "host/PrintableText.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "host/Platform.h"

namespace kx {

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kShown = 40;  // characters of a key, string or token that a message shows

// Strips nlohmann's "[json.exception.parse_error.101] " tag, and keeps only the
// end of the token it quotes ("last read: '...'"), which is the whole rest of
// the file for a string that never ends.
std::string WithoutTag(const char* what) {
    const std::string text = what;
    const size_t tag = text.find("] ");
    std::string message = tag == std::string::npos ? text : text.substr(tag + 2);
    static constexpr std::string_view kLastRead = "last read: '";
    if (const size_t at = message.find(kLastRead); at != std::string::npos) {
        const size_t begin = at + kLastRead.size();
        const size_t end = message.size() > begin && message.back() == '\'' ? message.size() - 1 : message.size();
        if (end - begin > kShown) message = message.substr(0, begin) + "..." + message.substr(end - kShown);
    }
    // A message quotes what it read, so that no input can break a line or the
    // terminal; the token it quotes is cut above already.
    return PrintableText(message, std::string::npos);
}

// Walks the document once before it is built: tracks where it is, so that a
// refusal can name the place, and stops at the first key given twice or the
// first level too deep.
class Checker {
public:
    explicit Checker(size_t maxDepth) : m_maxDepth(maxDepth) {}

    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(Json::number_integer_t) { return Value(); }
    bool number_unsigned(Json::number_unsigned_t) { return Value(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return Value(); }
    bool string(Json::string_t&) { return Value(); }
    bool binary(Json::binary_t&) { return Value(); }

    bool start_object(std::size_t) { return Open(true); }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() { return Close(); }

    bool key(Json::string_t& name) {
        Frame& frame = m_frames.back();
        if (!frame.keys.insert(name).second) {
            m_error = Where(m_frames.size() - 1) + "key \"" + DescribeJsonKey(name) + "\" appears twice";
            return false;
        }
        frame.key = name;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        m_error = WithoutTag(e.what());
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    struct Frame {
        bool object;
        size_t index = 0;           // next element of an array
        std::string key;            // current key of an object
        std::set<std::string> keys; // keys seen so far in an object
    };

    bool Value() {
        if (!m_frames.empty() && !m_frames.back().object) ++m_frames.back().index;
        return true;
    }
    bool Open(bool object) {
        if (m_frames.size() >= m_maxDepth) {
            m_error = Where(m_frames.size()) + "nested deeper than " + std::to_string(m_maxDepth) + " levels";
            return false;
        }
        m_frames.push_back(Frame{object, 0, {}, {}});
        return true;
    }
    bool Close() {
        m_frames.pop_back();
        return Value();
    }

    // "adapters[0].zones[1]: ", the place inside the outer `count` frames;
    // empty at the top.
    std::string Where(size_t count) const {
        std::string path;
        for (size_t i = 0; i < count; ++i) {
            const Frame& f = m_frames[i];
            if (!f.object) path += "[" + std::to_string(f.index) + "]";
            else path += (path.empty() ? "" : ".") + DescribeJsonKey(f.key);
        }
        return path.empty() ? std::string() : path + ": ";
    }

    size_t m_maxDepth;
    std::vector<Frame> m_frames;
    std::string m_error;
};

}  // namespace

bool ParseJsonDocument(std::string_view text, Json* out, std::string* error, size_t maxDepth) {
    // The parser reads a NUL as the end of input, which would accept whatever follows it.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        *error = "byte " + std::to_string(nul) + ": a NUL byte is not JSON";
        return false;
    }
    Checker checker(maxDepth);
    if (!Json::sax_parse(text.begin(), text.end(), &checker)) {
        *error = checker.error().empty() ? "not a JSON document" : checker.error();
        return false;
    }
    // The walk above refused what could hurt; this parse cannot fail on what it let through.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) {
        *error = "not a JSON document";
        return false;
    }
    *out = std::move(parsed);
    return true;
}

std::string DescribeJsonValue(const Json& value) {
    if (value.is_object()) return "an object";
    if (value.is_array()) return "an array";
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.size() <= kShown) return Json(s).dump(-1, ' ', true, Json::error_handler_t::replace);
        return Json(s.substr(0, kShown)).dump(-1, ' ', true, Json::error_handler_t::replace) + "...";
    }
    return value.dump();
}

std::string DescribeJsonKey(std::string_view key) {
    return PrintableText(key, kShown);
}

ReadFileStatus ReadTextFile(const std::string& path, uint64_t maxBytes, std::string* text, std::string* error) {
    errno = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> file(platform::OpenForReading(path), &std::fclose);
    if (!file) {
        const int e = errno;
        *error = path + ": " + (e != 0 ? std::string(std::strerror(e)) : std::string("cannot be opened"));
        return e == ENOENT || e == ENOTDIR ? ReadFileStatus::NotFound : ReadFileStatus::Unreadable;
    }
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return ReadFileStatus::Unreadable;
    }
    const auto tooLarge = [&] {
        *error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
        return ReadFileStatus::TooLarge;
    };
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[16384];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) != 0) {
        if (bytes.size() + got > maxBytes) return tooLarge();
        bytes.append(chunk, got);
    }
    if (std::ferror(file.get())) {
        *error = path + ": cannot be read";
        return ReadFileStatus::Unreadable;
    }
    *text = std::move(bytes);
    return ReadFileStatus::Ok;
}

}  // namespace kx
