// The page's files, compiled into the program: the service serves these and
// nothing else, so no request ever reaches the file system and nothing is
// fetched at run time.
#pragma once

#include <string_view>

namespace kx::service {

struct EmbeddedFile {
    std::string_view path;         // "/index.html", "/app.js"
    std::string_view contentType;  // "text/html; charset=utf-8"
    std::string_view body;
};

// A file of the page by its URL path ("/" is "/index.html"); null for any other path.
const EmbeddedFile* FindEmbeddedFile(std::string_view path) noexcept;

}  // namespace kx::service
