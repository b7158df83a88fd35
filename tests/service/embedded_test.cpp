// The page's files as compiled in: byte for byte the files of the source
// folder, with their content types, and nothing else answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "service/page/web/Embedded.h"

namespace {

namespace fs = std::filesystem;
using kx::service::FindEmbeddedFile;

// Binary mode keeps line ends as they are on disk, which the byte-for-byte comparison needs. A
// file that cannot be opened reads as empty text.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The walk goes from the folder to the compiled-in files, so a page file that was left out fails
// here and is named by its URL.
TEST(EmbeddedFiles, EveryPageFileIsCompiledInByteForByte) {
    const fs::path root = fs::path(KXILLUM_SOURCE_DIR) / "service/page/web";
    int pageFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".html" && ext != ".js" && ext != ".css" && ext != ".svg") continue;
        // generic_string gives forward slashes on every platform: js/app.js under the root becomes
        // "/js/app.js".
        const std::string url = "/" + fs::relative(entry.path(), root).generic_string();
        const kx::service::EmbeddedFile* file = FindEmbeddedFile(url);
        ASSERT_NE(file, nullptr) << url;
        EXPECT_EQ(file->path, url);
        EXPECT_EQ(file->body, ReadWhole(entry.path())) << url;
        const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                          {".js", "text/javascript; charset=utf-8"},
                                                          {".css", "text/css; charset=utf-8"},
                                                          {".svg", "image/svg+xml"}};
        EXPECT_EQ(std::string(file->contentType), types.at(ext)) << url;
        ++pageFiles;
    }
    // Without this an empty folder would pass, since the loop would have compared nothing.
    EXPECT_GT(pageFiles, 0);
    ASSERT_NE(FindEmbeddedFile("/"), nullptr);
    // "/" is an alias: its entry carries the path of the file it stands for.
    EXPECT_EQ(FindEmbeddedFile("/")->path, "/index.html");
}

TEST(EmbeddedFiles, NothingElseAnswers) {
    // The lookup is by exact text: no folding of case, no tidying of dots or doubled slashes, no
    // decoding of %00.
    for (const char* path : {"", "index.html", "/index.html/", "/Embedded.h", "/CMakeLists.txt", "/../web/index.html",
                             "/./index.html", "//index.html", "/INDEX.HTML", "/index.html%00", "/api/zones"})
        EXPECT_EQ(FindEmbeddedFile(path), nullptr) << path;
}

}  // namespace
