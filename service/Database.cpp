/*
 * Wraps a SQLite connection, its prepared statements and its transactions, turning SQLite error
 * codes into DbError. A Database opens the file, sets the connection up and, when asked to create,
 * builds or upgrades the tables. Statements are then prepared on its handle, bound, stepped and
 * read column by column; each must be destroyed before the Database closes. Writes that belong
 * together run inside a Transaction, which undoes them unless commit() succeeds. DbError::busy
 * separates a lock that did not come free from other failures.
 */
#include "Database.h"

namespace vm::service {
namespace {

// Every statement can be run again on an existing database without harm. A letter is stored once,
// with one deliveries row for each copy. The single confirmation_pad row is inserted with OR
// IGNORE, so a later run keeps its count.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sites(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL UNIQUE,
  host TEXT NOT NULL,
  sysuser TEXT NOT NULL UNIQUE,
  dynamic_key TEXT,
  public INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS dynamic_hosts(
  key TEXT PRIMARY KEY,
  host TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS members(
  id INTEGER PRIMARY KEY,
  site_id INTEGER NOT NULL REFERENCES sites(id),
  nick BLOB NOT NULL,
  pwhash TEXT NOT NULL,
  UNIQUE(site_id, nick));
CREATE TABLE IF NOT EXISTS letters(
  id INTEGER PRIMARY KEY,
  sender_id INTEGER NOT NULL REFERENCES members(id),
  to_name BLOB, to_list BLOB, cc BLOB, reply_to BLOB,
  from_date BLOB NOT NULL, title BLOB, honbun BLOB, kankei BLOB, shubetsu BLOB,
  tenpu BLOB, received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS letters_by_sender ON letters(sender_id, from_date);
CREATE TABLE IF NOT EXISTS attachments(
  letter_id INTEGER NOT NULL REFERENCES letters(id),
  position INTEGER NOT NULL,
  name BLOB NOT NULL,
  data BLOB NOT NULL,
  file TEXT,
  size INTEGER,
  PRIMARY KEY(letter_id, position));
CREATE TABLE IF NOT EXISTS deliveries(
  id INTEGER PRIMARY KEY,
  letter_id INTEGER NOT NULL REFERENCES letters(id),
  member_id INTEGER NOT NULL REFERENCES members(id),
  to_no TEXT NOT NULL UNIQUE,
  taken_at INTEGER,
  handed_at INTEGER,
  delivered_at INTEGER,
  fetched_at INTEGER,
  read_at TEXT,
  read_handed INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS deliveries_by_letter ON deliveries(letter_id);
-- One row a read confirmation that matched no copy writes instead (see
-- Mailbox::confirm).
CREATE TABLE IF NOT EXISTS confirmation_pad(id INTEGER PRIMARY KEY, n INTEGER NOT NULL);
INSERT OR IGNORE INTO confirmation_pad VALUES(1, 0);
CREATE TABLE IF NOT EXISTS claims(
  id INTEGER PRIMARY KEY,
  received_at TEXT NOT NULL,
  to_list BLOB, to_user BLOB, to_name BLOB, from_site BLOB, from_name BLOB,
  from_date BLOB, title BLOB, honbun BLOB, kankei BLOB, shubetsu BLOB,
  claim BLOB, comment BLOB);
)sql";

bool IsBusy(sqlite3* db) {
    // The low byte is the primary code; extended codes add detail above it. SQLITE_BUSY_SNAPSHOT,
    // 517, gives 517 & 0xff = 5, which is SQLITE_BUSY.
    const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_OK;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Has to be called right after the failing call, because SQLite keeps the code and message of the
// latest one only.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw DbError(what + ": " + (db ? sqlite3_errmsg(db) : "no connection"), IsBusy(db));
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(db, "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away
// before step(). An empty string is bound as an empty BLOB, not NULL, and so satisfies a NOT NULL
// column.
Statement& Statement::bind(int index, const std::string& bytes) {
    if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        Fail(db_, "bind");
    return *this;
}

// For TEXT columns. SQLite never treats a TEXT and a BLOB value as equal, even with the same
// bytes, so a lookup must bind the same kind that was stored.
Statement& Statement::bindText(int index, const std::string& text) {
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        Fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "step");
}

// Steps to the end, since a statement has done all its work only when step() returns false; rows
// on the way are dropped.
void Statement::run() {
    while (step()) {
    }
}

// The pointer is fetched before the length, the order SQLite advises. NULL and an empty value both
// come back as an empty string; isNull() tells them apart.
std::string Statement::bytes(int column) const {
    const void* p = sqlite3_column_blob(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// NULL reads as 0, so ask isNull() where the difference matters.
int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Database::Database(const std::string& path, bool create, int busyMs) {
    // SQLite counts its memory under one mutex of the process by default:
    // with requests on many threads every allocation queues on it.
    static const bool configured = [] {
        // Has to come before sqlite3_initialize, as SQLite refuses this setting afterwards. The
        // static makes it happen once per process, even when several threads open their first
        // connection together.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)configured;
    // NOMUTEX leaves out the lock around the connection, so two threads must not use one Database
    // at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "?");
        // SQLite usually hands out a connection even when opening fails. It supplies the message
        // above and is closed here, because no destructor runs for a constructor that throws.
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(msg);
    }
    // Set before the first statement, so that the change to WAL below also waits for other
    // processes.
    sqlite3_busy_timeout(db_, busyMs);
    exec("PRAGMA journal_mode=WAL");
    // Off by default in SQLite and set per connection; without it the REFERENCES clauses would not
    // be enforced.
    exec("PRAGMA foreign_keys=ON");
    // In WAL mode this flushes at checkpoints instead of at each commit: a power cut may undo the
    // latest commits but does not corrupt the database.
    exec("PRAGMA synchronous=NORMAL");
    // Tables and later columns are made only on an open with `create`; other opens take the file
    // as it is.
    if (create) createSchema();
}

Database::~Database() {
    sqlite3_close(db_);
}

// Takes several statements separated by semicolons and stops at the first failure; outside a
// transaction the earlier ones stay done. The error text belongs to SQLite, so it is copied and
// then freed.
void Database::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "exec failed";
        sqlite3_free(err);
        throw DbError(msg, IsBusy(db_));
    }
}

// Counts only inserts made through this connection, so other processes cannot disturb it; read it
// before the next insert.
int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

// Rows touched by the latest INSERT, UPDATE or DELETE on this connection; a SELECT in between does
// not reset it.
int Database::changes() const {
    return sqlite3_changes(db_);
}

std::string Database::FileIn(const std::string& dataDir) {
    return dataDir + "/velmora.db";
}

bool Database::hasColumn(const char* table, const char* column) {
    Statement st(db_, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    st.bindText(1, table).bindText(2, column);
    return st.step();
}

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so columns added later are checked
// one by one. On a new database the checks find them all and nothing is altered.
void Database::createSchema() {
    exec(kSchema);
    // A database made before copies were handed over in two steps, and before
    // a confirmation needed a copy its recipient had fetched.
    if (!hasColumn("deliveries", "handed_at"))
        exec("ALTER TABLE deliveries ADD COLUMN handed_at INTEGER");
    if (!hasColumn("deliveries", "fetched_at"))
        exec("ALTER TABLE deliveries ADD COLUMN fetched_at INTEGER");
    // One made before attachments were files keeps its rows' bytes in `data`
    // and is served from there; new rows name a file and leave `data` empty.
    if (!hasColumn("attachments", "file"))
        exec(
            "ALTER TABLE attachments ADD COLUMN file TEXT;"
            "ALTER TABLE attachments ADD COLUMN size INTEGER;");
    // One made before copies never taken expired: its copies count from now.
    if (!hasColumn("deliveries", "delivered_at"))
        exec(
            "ALTER TABLE deliveries ADD COLUMN delivered_at INTEGER;"
            "UPDATE deliveries SET delivered_at = CAST(strftime('%s', 'now') AS INTEGER);");
    // In the order a fetch answers a member's copies (handed over first, then
    // by id, the rowid every index ends with), so it reads only those it
    // answers; made after handed_at exists. It replaces an index that did not
    // follow that order.
    exec(
        "CREATE INDEX IF NOT EXISTS deliveries_for_fetch "
        "ON deliveries(member_id, taken_at, handed_at IS NULL);"
        "DROP INDEX IF EXISTS deliveries_by_member;");
}

Transaction::Transaction(Database& db) : db_(db) {
    // Takes the write lock at the start, so a wait or a busy error comes here and not halfway
    // through the work. SQLite does not nest BEGIN, so one connection can have only one
    // Transaction open.
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            // May fail when SQLite has already rolled back by itself. The error is swallowed
            // because a destructor that throws, perhaps while another exception is on its way,
            // would end the process.
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace vm::service
