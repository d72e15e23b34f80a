#pragma once
// A thin owner of one SQLite connection on the service's database file:
// WAL journal, a busy time-out so several processes can share the file, and
// statements that take their values only as bound parameters.
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vm::service {

struct DbError : std::runtime_error {
    explicit DbError(const std::string& what, bool isBusy = false)
        : std::runtime_error(what), busy(isBusy) {}
    // The database stayed locked by another writer for the whole busy time-out.
    bool busy;
};

class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Bytes are bound as BLOB, so CP932 text is kept exactly as it came.
    Statement& bind(int index, const std::string& bytes);
    Statement& bindText(int index, const std::string& text);
    Statement& bind(int index, int64_t value);
    Statement& bindNull(int index);

    // True while a row is available.
    bool step();
    // Runs a statement that returns no row.
    void run();

    std::string bytes(int column) const;
    int64_t integer(int column) const;
    bool isNull(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
  public:
    // Opens (creating when `create`) the file and makes sure the schema exists.
    // A statement finding the database locked by another writer retries for
    // up to `busyMs` before it fails.
    explicit Database(const std::string& path, bool create = false, int busyMs = kBusyTimeoutMs);
    static constexpr int kBusyTimeoutMs = 10000;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(const char* sql);
    int64_t lastInsertId() const;
    int changes() const;

    static std::string FileIn(const std::string& dataDir);

  private:
    bool hasColumn(const char* table, const char* column);
    void createSchema();
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without commit().
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

  private:
    Database& db_;
    bool done_ = false;
};

}  // namespace vm::service
