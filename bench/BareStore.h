// The floor the rig's state store is measured against: a bare SQLite database
// of the store's own zone table, in WAL mode, and the statements a write and a
// read of one row take, prepared once. Shared by store_bench and rig_bench.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kx::bench {

class CBareStore {
public:
    struct Row {
        int gpu, zone, type;
    };
    // Each row's control a zeroed 200-byte block; `who` starts a failure's line.
    CBareStore(const std::string& path, const char* synchronous, const std::vector<Row>& rows, const char* who)
        : m_who(who) {
        std::filesystem::remove(path);
        Check(sqlite3_open(path.c_str(), &m_db), "open");
        std::string setup = std::string("PRAGMA journal_mode = WAL; PRAGMA synchronous = ") + synchronous +
                            "; CREATE TABLE zone(gpu INTEGER NOT NULL, zone INTEGER NOT NULL, type INTEGER NOT NULL,"
                            " control BLOB NOT NULL, PRIMARY KEY (gpu, zone)) STRICT, WITHOUT ROWID;";
        for (const Row& r : rows)
            setup += " INSERT INTO zone VALUES (" + std::to_string(r.gpu) + ", " + std::to_string(r.zone) + ", " +
                     std::to_string(r.type) + ", zeroblob(200));";
        Check(sqlite3_exec(m_db, setup.c_str(), nullptr, nullptr, nullptr), "setup");
        Prepare("PRAGMA data_version", &m_version);
        Prepare("BEGIN IMMEDIATE", &m_begin);
        Prepare("UPDATE zone SET control = ?3 WHERE gpu = ?1 AND zone = ?2", &m_update);
        Prepare("COMMIT", &m_commit);
        Prepare("SELECT control FROM zone WHERE gpu = ?1 AND zone = ?2", &m_select);
    }
    ~CBareStore() {
        for (sqlite3_stmt* s : {m_version, m_begin, m_update, m_commit, m_select}) sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    CBareStore(const CBareStore&) = delete;
    CBareStore& operator=(const CBareStore&) = delete;

    // One transaction that updates row (0, 0).
    void Write(const uint8_t* block) {
        Step(m_begin, "begin");
        sqlite3_bind_int(m_update, 1, 0);
        sqlite3_bind_int(m_update, 2, 0);
        sqlite3_bind_blob(m_update, 3, block, 200, SQLITE_STATIC);
        Step(m_update, "update");
        Step(m_commit, "commit");
    }
    // Row (0, 0)'s control.
    void Read(uint8_t* block) {
        sqlite3_bind_int(m_select, 1, 0);
        sqlite3_bind_int(m_select, 2, 0);
        Check(sqlite3_step(m_select), "select");
        std::memcpy(block, sqlite3_column_blob(m_select, 0), 200);
        sqlite3_reset(m_select);
    }
    // The change check a process makes before it trusts what it holds.
    int64_t Version() {
        Check(sqlite3_step(m_version), "data_version");
        const int64_t v = sqlite3_column_int64(m_version, 0);
        sqlite3_reset(m_version);
        return v;
    }

private:
    void Check(int rc, const char* what) const {
        if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
        std::fprintf(stderr, "%s: %s: %s\n", m_who, what, sqlite3_errmsg(m_db));
        std::exit(2);
    }
    void Prepare(const char* sql, sqlite3_stmt** statement) { Check(sqlite3_prepare_v2(m_db, sql, -1, statement, nullptr), "prepare"); }
    void Step(sqlite3_stmt* statement, const char* what) {
        Check(sqlite3_step(statement), what);
        sqlite3_reset(statement);
    }

    const char* m_who;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_version = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

}  // namespace kx::bench
