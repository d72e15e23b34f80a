/*
 * Keeps letters in a SQLite database as one row per letter, rows for its attachments and one
 * delivery row per recipient, which carries the whole state of that recipient's copy. deliver
 * creates these rows, fetch turns them into tab-separated answer lines, confirm records that a
 * copy was read, and takeConfirmations reports that to the sender. The time marks on a delivery
 * row move it forward: fetched_at opens it to confirmation, handed_at and then taken_at retire it
 * from the inbox, and purge finally deletes it. A letter and its attachments live as long as one
 * delivery row refers to them. Each change runs inside a Transaction that must reach commit.
 */
#include "Mailbox.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

#include "Passwords.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm::service {
namespace {

// RandomDigits never starts with 0, so 12 digits give numbers from 100000000000 to 999999999999,
// and the text keeps its length even if something reads it as a number.
constexpr size_t kToNoDigits = 12;

// "name.ext" -> "name_2.ext" until it is not in `used`.
std::string UniqueName(const std::string& name, std::set<std::string>& used) {
    std::string candidate = name;
    size_t dot = name.rfind('.');
    // Only the last dot counts, so "a.tar.gz" becomes "a.tar_2.gz". A name whose only dot comes
    // first, such as ".profile", has no extension and becomes ".profile_2".
    std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    // Counting starts at 2 because the unnumbered name is the first. With "a.txt" and "a_2.txt"
    // both used, another "a.txt" ends as "a_3.txt".
    for (int i = 2; used.count(candidate); ++i) candidate = base + "_" + std::to_string(i) + ext;
    used.insert(candidate);
    return candidate;
}

// Every column is escaped the way clients unescape it, lone CR and LF
// included, so no column ever holds a TAB or a line break of its own.
std::string Line(const std::vector<std::string>& columns) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) line += '\t';
        // Breaks are normalized before escaping, since afterwards a lone CR or LF would no longer
        // stand in the text as such.
        line += EscapeField(WithCrLfBreaks(columns[i]));
    }
    return line + "\r\n";
}

}  // namespace

// Narrows in three steps: SQL compares the sender, stamp and texts, then the recipients are
// compared, then the attachment sizes. It must run inside the caller's transaction, or another
// send could be stored between this search and the insert. Recipients are compared with the
// delivery rows still present, so a letter that has lost a copy to purge no longer matches.
int64_t Mailbox::sameLetter(const Member& sender, const Letter& l, const std::string& tenpu,
                            const std::vector<Member>& recipients,
                            const std::vector<Upload>& files) {
    std::vector<int64_t> wanted;
    for (const auto& r : recipients) wanted.push_back(r.id);
    // Sorted because the stored ids are read in member_id order; the same recipients addressed in
    // another order still compare equal.
    std::sort(wanted.begin(), wanted.end());
    // IS, unlike =, also holds between two NULLs, so a column that is NULL on both sides does not
    // prevent a match.
    Statement st(db_.handle(),
                 "SELECT id FROM letters WHERE sender_id = ?1 AND from_date = ?2 "
                 "AND to_name IS ?3 AND to_list IS ?4 AND cc IS ?5 AND reply_to IS ?6 "
                 "AND title IS ?7 AND honbun IS ?8 AND kankei IS ?9 AND shubetsu IS ?10 "
                 "AND tenpu IS ?11");
    st.bind(1, sender.id).bind(2, l.fromDate).bind(3, l.toName).bind(4, l.toList);
    st.bind(5, l.cc).bind(6, l.replyTo).bind(7, l.title).bind(8, l.honbun);
    st.bind(9, l.kankei).bind(10, l.shubetsu).bind(11, tenpu);
    while (st.step()) {
        const int64_t id = st.integer(0);
        std::vector<int64_t> got;
        Statement to(db_.handle(),
                     "SELECT member_id FROM deliveries WHERE letter_id = ?1 ORDER BY member_id");
        to.bind(1, id);
        while (to.step()) got.push_back(to.integer(0));
        // The whole lists must agree: with 3 and 7 wanted, a letter delivered to 3, 7 and 9 is
        // another letter.
        if (got != wanted) continue;
        std::vector<int64_t> sizes;
        Statement fs(db_.handle(),
                     "SELECT COALESCE(size, length(data)) FROM attachments WHERE letter_id = ?1 "
                     "ORDER BY position");
        fs.bind(1, id);
        while (fs.step()) sizes.push_back(fs.integer(0));
        std::vector<int64_t> wantedSizes;
        // Every upload must have its file here. Names need no check, as tenpu already matched;
        // sizes are compared in upload order, which is the order deliver stores as position.
        for (const auto& f : files) wantedSizes.push_back(f.file->size());
        if (sizes == wantedSizes) return id;
    }
    // Callers test the result as a truth value, so 0 has to mean no match; SQLite numbers rows
    // from 1 unless told otherwise.
    return 0;
}

int64_t Mailbox::deliver(const Member& sender, const Letter& letter,
                         const std::vector<Member>& recipients, std::vector<Upload> files,
                         const std::string& receivedAt, bool stamped, bool* repeated) {
    if (repeated) *repeated = false;
    // Stored with the line breaks clients store: lone CR or LF become CR LF.
    const Letter l{WithCrLfBreaks(letter.toName),   WithCrLfBreaks(letter.toList),
                   WithCrLfBreaks(letter.cc),       WithCrLfBreaks(letter.replyTo),
                   WithCrLfBreaks(letter.fromDate), WithCrLfBreaks(letter.title),
                   WithCrLfBreaks(letter.honbun),   WithCrLfBreaks(letter.kankei),
                   WithCrLfBreaks(letter.shubetsu)};
    std::set<std::string> used;
    std::string tenpu;
    for (auto& f : files) {
        // Renaming comes before the search for a repeat. It gives the same result for the same
        // uploads, so a repeated send produces the same tenpu as the stored one.
        f.name = UniqueName(f.name, used);
        // Two uploads called "a.txt" give "a.txt,a_2.txt".
        tenpu += (tenpu.empty() ? "" : ",") + f.name;
    }
    Transaction tx(db_);
    // Looked for in the same transaction as the insert, so two copies of
    // one send arriving together still make one letter.
    if (stamped) {
        // Unstamped letters skip this: SendWin fills their fromDate from the clock, so equal
        // stamps would not prove a repeat. On a match the transaction ends without a commit and
        // keep is not called on the new files.
        if (int64_t same = sameLetter(sender, l, tenpu, recipients, files)) {
            if (repeated) *repeated = true;
            return same;
        }
    }
    {
        Statement st(db_.handle(),
                     "INSERT INTO letters(sender_id, to_name, to_list, cc, reply_to, from_date, "
                     "title, honbun, kankei, shubetsu, tenpu, received_at) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
        // The positions follow this statement's own column list: from_date is 6 here but 2 in
        // sameLetter.
        st.bind(1, sender.id).bind(2, l.toName).bind(3, l.toList).bind(4, l.cc);
        st.bind(5, l.replyTo).bind(6, l.fromDate).bind(7, l.title);
        st.bind(8, l.honbun).bind(9, l.kankei).bind(10, l.shubetsu);
        st.bind(11, tenpu).bindText(12, receivedAt).run();
    }
    // Read before the next insert, because each attachment or delivery row replaces the last
    // insert id.
    int64_t letterId = db_.lastInsertId();
    for (size_t i = 0; i < files.size(); ++i) {
        // The bytes stay in the file, so data is empty; a file name that is not NULL is what tells
        // attachment to use the file.
        Statement st(db_.handle(),
                     "INSERT INTO attachments(letter_id, position, name, data, file, size) "
                     "VALUES(?1, ?2, ?3, X'', ?4, ?5)");
        st.bind(1, letterId).bind(2, static_cast<int64_t>(i)).bind(3, files[i].name);
        st.bindText(4, files[i].file->name()).bind(5, files[i].file->size()).run();
    }
    // Recipients are expected to be distinct, as FindRecipients makes them; a member listed twice
    // would get two copies.
    for (const auto& r : recipients) {
        // Copy numbers are random, so a download address cannot be guessed
        // from another one.
        for (;;) {
            Statement taken(db_.handle(), "SELECT 1 FROM deliveries WHERE to_no = ?1");
            std::string toNo = RandomDigits(kToNoDigits);
            taken.bindText(1, toNo);
            // A number already in use is dropped and a new one drawn. Check and insert share the
            // transaction, and numbers given to earlier recipients of this letter are seen too.
            if (taken.step()) continue;
            Statement st(db_.handle(),
                         "INSERT INTO deliveries(letter_id, member_id, to_no, delivered_at) "
                         "VALUES(?1, ?2, ?3, ?4)");
            st.bind(1, letterId).bind(2, r.id).bindText(3, toNo);
            // Epoch seconds, because purge compares this with its deliveredBefore limit.
            st.bind(4, static_cast<int64_t>(std::time(nullptr))).run();
            break;
        }
    }
    tx.commit();
    // Kept only after the commit: a failure before it throws past this loop, so no file is kept
    // without a row that names it.
    for (auto& f : files) f.file->keep();
    return letterId;
}

// The ids of answered copies are gathered while reading and the marks written afterwards, so the
// updates cannot disturb the rows still being stepped through. A copy is offered until taken_at is
// set, which needs two fetches with `take`.
std::string Mailbox::fetch(const Member& me, bool take, int64_t nowEpoch, size_t maxBytes,
                           int* count) {
    static const std::string kUnread = texts().midoku;
    static const std::string kInboxName = jp("受信箱");  // the folder a delivery lands in
    // A GET changes nothing but the first-fetch marks, so it reads without
    // the write lock (WAL: writers go on meanwhile) and takes the lock only
    // for the marks it adds; a GETDEL changes what it answers, so it reads and
    // writes in one transaction.
    std::optional<Transaction> tx;
    // Opened before the SELECT, so no other fetch can change these copies between reading and
    // marking them.
    if (take) tx.emplace(db_);
    std::string body;
    std::vector<int64_t> handed, fresh, unmarked;
    {
        // This block closes the read before a write transaction may open below; in WAL mode a
        // reader whose snapshot has gone stale cannot become a writer. The LEFT JOIN keeps senders
        // whose site has no dynamic host, and COALESCE then gives the site's own host. Copies
        // handed over earlier sort first, so new ones cannot crowd them out of the size limit.
        Statement st(db_.handle(),
                     "SELECT d.id, d.to_no, l.to_name, l.title, l.honbun, l.from_date, m.nick, "
                     "s.name, COALESCE(dh.host, s.host), s.sysuser, COALESCE(s.dynamic_key, ''), "
                     "l.to_list, l.kankei, l.shubetsu, l.tenpu, l.cc, l.reply_to, "
                     "d.handed_at IS NOT NULL, d.fetched_at IS NULL "
                     "FROM deliveries d JOIN letters l ON l.id = d.letter_id "
                     "JOIN members m ON m.id = l.sender_id JOIN sites s ON s.id = m.site_id "
                     "LEFT JOIN dynamic_hosts dh ON dh.key = s.dynamic_key "
                     "WHERE d.member_id = ?1 AND d.taken_at IS NULL "
                     "ORDER BY d.handed_at IS NULL, d.id");
        st.bind(1, me.id);
        while (st.step()) {
            std::string dynamicKey = st.bytes(10);
            // The numbers on the right are places in the line, not indexes into the SELECT. Unused
            // columns stay as empty strings so that later ones keep their place.
            std::string line = Line({
                std::to_string(st.integer(0)),               // 1 the service's number
                st.bytes(2),                                 // 2 ToName
                st.bytes(3),                                 // 3 Title
                st.bytes(4),                                 // 4 Honbun
                st.bytes(5),                                 // 5 FromDate
                st.bytes(1),                                 // 6 ToNo
                st.bytes(6),                                 // 7 FromName
                "",                                          // 8 Spare8
                kUnread,                                     // 9 Kakuninbi
                st.bytes(5),                                 // 10 Soushinbi: the sender's stamp
                st.bytes(7),                                 // 11 FromSite
                st.bytes(8),                                 // 12 FromHost
                kInboxName,                                  // 13 Folder
                st.bytes(9),                                 // 14 FromUser
                st.bytes(11),                                // 15 ToList
                me.site.sysUser,                             // 16 ToUser
                st.bytes(12),                                // 17 Kankei
                st.bytes(13),                                // 18 Shubetsu
                dynamicKey.empty() ? "" : "$" + dynamicKey,  // 19 Dynamic
                st.bytes(14),                                // 20 Tenpu
                st.bytes(15),                                // 21 CC
                "",                                          // 22 BCC: never shown to recipients
                st.bytes(16),                                // 23 ReplyTo
            });
            // The rest waits for the next fetch; a copy larger than the bound
            // still goes, alone.
            if (!body.empty() && body.size() + line.size() > maxBytes) break;
            // Copies are recorded only once their line is in the answer, so one that is left out
            // gets no mark. With maxBytes 1000 and lines of 600 and 500 bytes, the second would
            // make 1100 and waits.
            body += line;
            (st.integer(17) ? handed : fresh).push_back(st.integer(0));
            if (st.integer(18)) unmarked.push_back(st.integer(0));
        }
    }
    // A copy answered to its recipient, by either fetch, may be confirmed.
    if (!unmarked.empty() && !tx) tx.emplace(db_);
    for (int64_t id : unmarked) {
        // A fetch without `take` read its rows before it had the lock, so another fetch may have
        // marked them since; the condition keeps the earlier time.
        Statement up(db_.handle(),
                     "UPDATE deliveries SET fetched_at = ?2 WHERE id = ?1 AND fetched_at IS NULL");
        up.bind(1, id).bind(2, nowEpoch).run();
    }
    // If copy 5 was handed over before and copy 8 is new, both are answered now, 5 becomes taken
    // and 8 handed over. The next fetch with `take` answers 8 again and takes it.
    if (take) {
        for (int64_t id : handed) {
            Statement up(db_.handle(), "UPDATE deliveries SET taken_at = ?2 WHERE id = ?1");
            up.bind(1, id).bind(2, nowEpoch).run();
        }
        for (int64_t id : fresh) {
            Statement up(db_.handle(), "UPDATE deliveries SET handed_at = ?2 WHERE id = ?1");
            up.bind(1, id).bind(2, nowEpoch).run();
        }
    }
    if (tx) tx->commit();
    *count = static_cast<int>(handed.size() + fresh.size());
    return body;
}

// Names are tried in order and the first match wins. taken_at is not looked at, so a copy's
// attachments can be had until purge deletes its row.
std::optional<StoredAttachment> Mailbox::attachment(const Site& site, const std::string& toNo,
                                                    const std::vector<std::string>& names) {
    for (const auto& name : names) {
        Statement st(db_.handle(),
                     "SELECT a.file, a.data FROM deliveries d JOIN members m ON m.id = d.member_id "
                     "JOIN attachments a ON a.letter_id = d.letter_id "
                     "WHERE CAST(d.to_no AS BLOB) = ?1 AND m.site_id = ?2 AND a.name = ?3");
        st.bind(1, toNo).bind(2, site.id).bind(3, name);
        if (st.step()) {
            // Exactly one member is meant to be used: the file name when the row has one,
            // otherwise the bytes.
            if (!st.isNull(0)) return StoredAttachment{st.bytes(0), {}};
            return StoredAttachment{{}, st.bytes(1)};
        }
    }
    return std::nullopt;
}

void Mailbox::confirm(int64_t senderId, const std::string& fromDate, int64_t readerId,
                      const std::string& stamp) {
    Transaction tx(db_);
    // Copies in a database from before fetches were marked count as fetched
    // once handed over.
    Statement up(
        db_.handle(),
        "UPDATE deliveries SET read_at = ?4 WHERE read_at IS NULL AND member_id = ?3 "
        "AND (fetched_at IS NOT NULL OR handed_at IS NOT NULL) "
        "AND letter_id IN (SELECT id FROM letters WHERE sender_id = ?1 AND from_date = ?2)");
    // Copies with read_at already set are passed over, so the first confirmation's stamp stays.
    // The check of changes() below refers to the latest statement, so no other write may come
    // between.
    up.bind(1, senderId).bind(2, fromDate).bind(3, readerId).bindText(4, stamp).run();
    // Nothing matched: a write of the same size instead, so the commit costs
    // the same.
    if (db_.changes() == 0) db_.exec("UPDATE confirmation_pad SET n = n + 1");
    tx.commit();
}

std::string Mailbox::takeConfirmations(const Member& me, int* count) {
    static const std::string kFeedback = "FEEDBACK";
    Transaction tx(db_);
    // Here the joined member is the reader of the copy, whereas in fetch it is the sender of the
    // letter.
    Statement st(db_.handle(),
                 "SELECT d.id, l.from_date, d.read_at, m.nick, s.name "
                 "FROM deliveries d JOIN letters l ON l.id = d.letter_id "
                 "JOIN members m ON m.id = d.member_id JOIN sites s ON s.id = m.site_id "
                 "WHERE l.sender_id = ?1 AND d.read_at IS NOT NULL AND d.read_handed = 0 "
                 "ORDER BY d.id");
    st.bind(1, me.id);
    std::string body;
    std::vector<int64_t> ids;
    while (st.step()) {
        ids.push_back(st.integer(0));
        body += Line({"FB", st.bytes(1), st.bytes(2), kFeedback, st.bytes(3) + "%" + st.bytes(4)});
    }
    // Marked in the transaction that read them, so two requests at once cannot both report the
    // same confirmation. One pass is enough here, unlike the two steps of fetch.
    for (int64_t id : ids) {
        Statement up(db_.handle(), "UPDATE deliveries SET read_handed = 1 WHERE id = ?1");
        up.bind(1, id).run();
    }
    tx.commit();
    *count = static_cast<int>(ids.size());
    return body;
}

int Mailbox::purge(int64_t takenBefore, int64_t deliveredBefore, std::vector<std::string>* files) {
    Transaction tx(db_);
    // A taken copy whose confirmation still waits for the sender stays, however old. One handed
    // over but not yet taken counts as never taken and goes by its delivery time. Limits are
    // exclusive: with takenBefore 1000, a copy taken at 999 can go and one taken at 1000 stays.
    Statement del(db_.handle(),
                  "DELETE FROM deliveries WHERE (taken_at IS NOT NULL AND taken_at < ?1 "
                  "AND (read_at IS NULL OR read_handed <> 0)) "
                  "OR (taken_at IS NULL AND delivered_at < ?2)");
    del.bind(1, takenBefore).bind(2, deliveredBefore).run();
    // Read before the clean-up below, whose deletes would replace the count; the result therefore
    // counts copies, not letters.
    int removed = db_.changes();
    {
        // The names must be collected after the copies are gone, which shows what is orphaned, and
        // before the attachment rows that hold them are deleted. NOT IN matches nothing if the
        // inner list contains a NULL, so every delivery needs its letter_id.
        Statement st(db_.handle(),
                     "SELECT file FROM attachments WHERE file IS NOT NULL "
                     "AND letter_id NOT IN (SELECT letter_id FROM deliveries)");
        while (st.step()) files->push_back(st.bytes(0));
    }
    db_.exec(
        "DELETE FROM attachments WHERE letter_id NOT IN (SELECT letter_id FROM deliveries);"
        "DELETE FROM letters WHERE id NOT IN (SELECT letter_id FROM deliveries);");
    // `files` is already filled at this point, so the caller may act on it only when purge has
    // returned normally.
    tx.commit();
    return removed;
}

}  // namespace vm::service
