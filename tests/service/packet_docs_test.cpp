// docs/service.md's table of packets against the service's own packet list:
// the same IDs with the same names, row for row, so a packet added, renamed
// or dropped on one side and not the other fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/openrgb/Protocol.h"

namespace {

struct Row {
    uint32_t id = 0;
    std::string name;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.id << " \"" << r.name << "\""; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line.substr(1));  // past the leading '|'
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trimmed(cell));
    return cells;
}

// The rows of the table under "## The packets": the ID and name cells of each.
// A row whose ID is not a number is a failure, not a row to skip.
std::vector<Row> DocumentedPackets(const std::string& markdown) {
    std::istringstream in(markdown);
    std::string line;
    bool inSection = false, inTable = false;
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## The packets";
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;  // the first table of the section ends at its first other line
            continue;
        }
        const std::vector<std::string> cells = Cells(line);
        if (!inTable) {  // the header row, then the separator
            inTable = true;
            EXPECT_GE(cells.size(), 3u);
            EXPECT_EQ(cells[0], "ID");
            EXPECT_EQ(cells[1], "Name");
            std::getline(in, line);
            continue;
        }
        EXPECT_GE(cells.size(), 3u) << line;
        if (cells.size() < 2) continue;
        const std::string& id = cells[0];
        const bool numeric = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
        EXPECT_TRUE(numeric) << "not a packet ID: " << line;
        if (!numeric) continue;
        rows.push_back({static_cast<uint32_t>(std::stoul(id)), cells[1]});
    }
    EXPECT_TRUE(inSection) << "no \"## The packets\" section";
    return rows;
}

std::vector<Row> CodePackets() {
    std::vector<Row> rows;
    for (const kx::openrgb::PacketInfo& p : kx::openrgb::kPackets) rows.push_back({p.id, p.name});
    return rows;
}

bool Has(const std::vector<Row>& rows, uint32_t id) {
    for (const Row& r : rows)
        if (r.id == id) return true;
    return false;
}

TEST(PacketDocs, TheTableInServiceMdIsThePacketListRowForRow) {
    std::ifstream file(std::string(KXILLUM_SOURCE_DIR) + "/docs/service.md", std::ios::binary);
    ASSERT_TRUE(file) << "docs/service.md cannot be read";
    std::stringstream text;
    text << file.rdbuf();
    const std::vector<Row> documented = DocumentedPackets(text.str());
    const std::vector<Row> code = CodePackets();
    ASSERT_FALSE(code.empty());

    for (const Row& r : code) EXPECT_TRUE(Has(documented, r.id)) << "not in docs/service.md: " << r;
    for (const Row& r : documented) EXPECT_TRUE(Has(code, r.id)) << "in docs/service.md, not in the code: " << r;
    // Names, and the order (ID order, as the code's list is).
    EXPECT_EQ(documented, code);
}

// The parser above, on tables that are wrong in each way the check must see.
TEST(PacketDocs, ACheckedTableThatDiffersFails) {
    const std::string head = "# x\n\n## The packets\n\ntext\n\n| ID | Name | What |\n|---|---|---|\n";
    const std::vector<Row> two = {{0, "controller count"}, {1, "controller data"}};
    EXPECT_EQ(DocumentedPackets(head + "| 0 | controller count | a |\n| 1 | controller data | b |\n\n## Next\n| 9 | x | y |\n"), two);
    EXPECT_NE(DocumentedPackets(head + "| 0 | controller count | a |\n"), two);                              // a row missing
    EXPECT_NE(DocumentedPackets(head + "| 0 | controller count | a |\n| 1 | controller dat | b |\n"), two);  // a name wrong
    EXPECT_NE(DocumentedPackets(head + "| 1 | controller data | b |\n| 0 | controller count | a |\n"), two);  // out of order
}

}  // namespace
