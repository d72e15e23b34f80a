/*
 * Runs the account operations as SQL statements over the sites, members and dynamic_hosts tables.
 * Site lookups share one SELECT that replaces a site's own host with that of its dynamic key, so a
 * Site holds the host as it was when queried and a kept copy can go stale. addSite and setDynamic
 * touch two tables and hold a Transaction for it. Columns written with bindText are TEXT, and
 * SQLite never finds TEXT equal to a BLOB, which is why two lookups cast the column before
 * comparing.
 */
#include "Accounts.h"

#include <string>

namespace vm::service {
namespace {

constexpr size_t kSysUserBytes = 16;

// Columns are read by position, so this order must match the SELECT in siteWhere. Call it only
// after step() has returned a row.
Site ReadSite(const Statement& st) {
    Site s;
    s.id = st.integer(0);
    s.name = st.bytes(1);
    s.host = st.bytes(2);
    s.sysUser = st.bytes(3);
    s.dynamicKey = st.bytes(4);
    s.isPublic = st.integer(5) != 0;
    return s;
}

}  // namespace

// The LEFT JOIN keeps sites without a key. A site with host A and key K gives B once dynamic_hosts
// maps K to B; with a NULL key nothing joins and COALESCE falls back to A.
std::optional<Site> Accounts::siteWhere(const char* condition, const std::string& value) {
    std::string sql =
        "SELECT s.id, s.name, COALESCE(d.host, s.host), s.sysuser, COALESCE(s.dynamic_key, ''), "
        "s.public FROM sites s LEFT JOIN dynamic_hosts d ON d.key = s.dynamic_key WHERE ";
    // Becomes part of the SQL text, so callers pass fixed strings and leave the variable part to
    // ?1.
    sql += condition;
    Statement st(db_.handle(), sql.c_str());
    st.bind(1, value);
    if (!st.step()) return std::nullopt;
    return ReadSite(st);
}

std::optional<Site> Accounts::siteByName(const std::string& name) {
    return siteWhere("s.name = ?1", name);
}

std::optional<Site> Accounts::siteBySysUser(const std::string& sysUser) {
    if (sysUser.empty()) return std::nullopt;
    return siteWhere("CAST(s.sysuser AS BLOB) = ?1", sysUser);
}

Site Accounts::addSite(const std::string& name, const std::string& host,
                       const std::string& dynamicKey, bool isPublic) {
    // Site and key are stored together or not at all.
    Transaction tx(db_);
    {
        Statement st(db_.handle(),
                     "INSERT INTO sites(name, host, sysuser, dynamic_key, public) "
                     "VALUES(?1, ?2, ?3, ?4, ?5)");
        st.bind(1, name).bindText(2, host).bindText(3, RandomHex(kSysUserBytes));
        // No key is stored as NULL, which joins with nothing; siteWhere turns it back into an
        // empty string.
        if (dynamicKey.empty())
            st.bindNull(4);
        else
            st.bindText(4, dynamicKey);
        st.bind(5, int64_t{isPublic ? 1 : 0});
        st.run();
    }
    if (!dynamicKey.empty()) {
        // A key that exists keeps its host, so a new site cannot move the sites already following
        // it.
        Statement st(db_.handle(),
                     "INSERT INTO dynamic_hosts(key, host) VALUES(?1, ?2) "
                     "ON CONFLICT(key) DO NOTHING");
        st.bindText(1, dynamicKey).bindText(2, host).run();
    }
    tx.commit();
    // Read back for the new id, the random sysuser and the host in force: with a key already
    // naming B, the result says B whatever `host` was.
    return *siteByName(name);
}

int64_t Accounts::addMember(const Site& site, const std::string& nick, const std::string& password,
                            HashCost cost) {
    std::string hash = HashPassword(password, cost);
    Statement st(db_.handle(), "INSERT INTO members(site_id, nick, pwhash) VALUES(?1, ?2, ?3)");
    st.bind(1, site.id).bind(2, nick).bindText(3, hash).run();
    return db_.lastInsertId();
}

void Accounts::setPassword(const Member& member, const std::string& password, HashCost cost) {
    Statement st(db_.handle(), "UPDATE members SET pwhash = ?2 WHERE id = ?1");
    st.bind(1, member.id).bindText(2, HashPassword(password, cost)).run();
}

int Accounts::setDynamic(const std::string& key, const std::string& host) {
    Transaction tx(db_);
    // Only the key's row changes; its sites follow through the join in siteWhere. The count may be
    // 0, for a key made ahead of its sites.
    Statement up(db_.handle(),
                 "INSERT INTO dynamic_hosts(key, host) VALUES(?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET host = excluded.host");
    up.bindText(1, key).bindText(2, host).run();
    Statement count(db_.handle(), "SELECT COUNT(*) FROM sites WHERE dynamic_key = ?1");
    count.bindText(1, key);
    count.step();
    int n = static_cast<int>(count.integer(0));
    tx.commit();
    return n;
}

std::optional<std::string> Accounts::dynamicHost(const std::string& key) {
    Statement st(db_.handle(), "SELECT host FROM dynamic_hosts WHERE CAST(key AS BLOB) = ?1");
    st.bind(1, key);
    if (!st.step()) return std::nullopt;
    return st.bytes(0);
}

std::vector<std::string> Accounts::publicSiteNames() {
    Statement st(db_.handle(), "SELECT name FROM sites WHERE public <> 0 ORDER BY name");
    std::vector<std::string> names;
    while (st.step()) names.push_back(st.bytes(0));
    return names;
}

std::optional<Member> Accounts::member(const Site& site, const std::string& nick) {
    Statement st(db_.handle(), "SELECT id FROM members WHERE site_id = ?1 AND nick = ?2");
    st.bind(1, site.id).bind(2, nick);
    if (!st.step()) return std::nullopt;
    return Member{st.integer(0), site, nick};
}

SignInVerdict Accounts::authenticate(const Site& site, const std::string& nick,
                                     const std::vector<std::string>& passwords, SignInGuard& guard,
                                     const std::string& address,
                                     std::chrono::steady_clock::time_point deadline, Member& out) {
    // The site id is part of the guard's key, such as "7%abc", so equal nicknames in two sites are
    // counted apart.
    SignInAttempt attempt{std::to_string(site.id) + "%" + nick, address, 0, {}, passwords};
    {
        // The block ends the statement before verify, which may wait until the deadline, so no
        // read stays open meanwhile.
        Statement st(db_.handle(),
                     "SELECT id, pwhash FROM members WHERE site_id = ?1 AND nick = ?2");
        st.bind(1, site.id).bind(2, nick);
        if (st.step()) {
            attempt.memberId = st.integer(0);
            attempt.storedHash = st.bytes(1);
        } else {
            // The same work as for a member, so the time taken does not tell.
            attempt.storedHash = UnknownMemberHash();
        }
    }
    SignInVerdict verdict = guard.verify(attempt, deadline);
    // `out` is left alone on any other verdict, so look at the verdict first.
    if (verdict == SignInVerdict::Accepted) out = Member{attempt.memberId, site, nick};
    return verdict;
}

}  // namespace vm::service
