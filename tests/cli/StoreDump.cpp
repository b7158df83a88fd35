#include "tests/cli/StoreDump.h"

#include <sys/stat.h>

#include <sqlite3.h>

namespace kx::test {

std::string DumpStore(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        text = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return text;
    }
    const char* sql =
        "SELECT 'meta ' || key || ' ' || value FROM meta UNION ALL "
        "SELECT * FROM (SELECT 'zone ' || gpu || ' ' || zone || ' ' || type || ' ' || hex(control) FROM zone ORDER BY gpu, zone) UNION ALL "
        "SELECT * FROM (SELECT 'device ' || gpu || ' ' || device || ' ' || type || ' ' || hex(control) FROM device ORDER BY gpu, device)";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        text += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        text += '\n';
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) text = std::string("error: ") + sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return text;
}

int FileMode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace kx::test
