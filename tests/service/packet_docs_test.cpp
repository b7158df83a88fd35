// docs/service.md's table of packets against the service's own packet list:
// the same IDs with the same names and the same answers, row for row, so a
// packet added, renamed, dropped or answered otherwise on one side and not the
// other fails here.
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
    std::string answer;  // as the table's Answer column has it: "controller data (1)", "none"
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.id << " \"" << r.name << "\" answered \"" << r.answer << "\"";
}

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

// The rows of the table under "## The packets": the ID, name and answer cells of each.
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
            EXPECT_GE(cells.size(), 4u);
            if (cells.size() < 3) continue;
            EXPECT_EQ(cells[0], "ID");
            EXPECT_EQ(cells[1], "Name");
            EXPECT_EQ(cells[2], "Answer");
            std::getline(in, line);
            continue;
        }
        EXPECT_GE(cells.size(), 4u) << line;
        if (cells.size() < 3) continue;
        const std::string& id = cells[0];
        const bool numeric = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
        EXPECT_TRUE(numeric) << "not a packet ID: " << line;
        if (!numeric) continue;
        rows.push_back({static_cast<uint32_t>(std::stoul(id)), cells[1], cells[2]});
    }
    EXPECT_TRUE(inSection) << "no \"## The packets\" section";
    return rows;
}

std::string Named(uint32_t id) { return kx::openrgb::PacketName(id) + " (" + std::to_string(id) + ")"; }

// The list's answer in the table's words.
std::string AnswerText(const kx::openrgb::Answer& a) {
    std::string text = a.replies ? Named(a.reply) : "none";
    if (a.notifies)
        text += "; " + Named(a.notice) + " to every client on protocol " + std::to_string(a.noticeSince) + " or later";
    return text;
}

std::vector<Row> CodePackets() {
    std::vector<Row> rows;
    for (const kx::openrgb::PacketInfo& p : kx::openrgb::kPackets) rows.push_back({p.id, p.name, AnswerText(p.answer)});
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
    // Names, answers, and the order (ID order, as the code's list is).
    EXPECT_EQ(documented, code);
}

// The parser above, on tables that are wrong in each way the check must see.
TEST(PacketDocs, ACheckedTableThatDiffersFails) {
    const std::string head = "# x\n\n## The packets\n\ntext\n\n| ID | Name | Answer | What |\n|---|---|---|---|\n";
    const std::vector<Row> two = {{0, "controller count", "controller count (0)"}, {1, "controller data", "none"}};
    const std::string count = "| 0 | controller count | controller count (0) | a |\n";
    EXPECT_EQ(DocumentedPackets(head + count + "| 1 | controller data | none | b |\n\n## Next\n| 9 | x | y | z |\n"), two);
    EXPECT_NE(DocumentedPackets(head + count), two);                                         // a row missing
    EXPECT_NE(DocumentedPackets(head + count + "| 1 | controller dat | none | b |\n"), two);  // a name wrong
    EXPECT_NE(DocumentedPackets(head + count + "| 1 | controller data | controller data (1) | b |\n"), two);  // an answer wrong
    EXPECT_NE(DocumentedPackets(head + "| 1 | controller data | none | b |\n" + count), two);  // out of order
}

}  // namespace
