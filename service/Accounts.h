#pragma once
// Sites, their members and the dynamic-host keys, as kept in the database.
// Site names and nicknames are CP932 bytes, compared exactly.
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Passwords.h"
#include "SignInGuard.h"

namespace vm::service {

struct Site {
    int64_t id = 0;
    std::string name;        // CP932
    std::string host;        // the host serving it now (its dynamic key's host, if any)
    std::string sysUser;     // random id handed out as TOUSER
    std::string dynamicKey;  // empty for a fixed host
    bool isPublic = false;

    // "$" and the key, or empty: the DYNAMIC value clients keep.
    std::string dynamicText() const { return dynamicKey.empty() ? "" : "$" + dynamicKey; }
};

struct Member {
    int64_t id = 0;
    Site site;
    std::string nick;  // CP932
};

class Accounts {
  public:
    explicit Accounts(Database& db) : db_(db) {}

    // Throws DbError when the name is taken. With a dynamic key, `host` becomes
    // the key's host unless the key already has one.
    Site addSite(const std::string& name, const std::string& host, const std::string& dynamicKey,
                 bool isPublic);
    // Throws DbError when the nickname is taken in the site.
    int64_t addMember(const Site& site, const std::string& nick, const std::string& password,
                      HashCost cost);
    // A new password for the member; a password remembered for it before no
    // longer passes.
    void setPassword(const Member& member, const std::string& password, HashCost cost);
    // Creates or moves the key. Returns the number of sites that now follow it.
    int setDynamic(const std::string& key, const std::string& host);

    std::optional<Site> siteByName(const std::string& name);
    std::optional<Site> siteBySysUser(const std::string& sysUser);
    std::optional<std::string> dynamicHost(const std::string& key);
    std::vector<std::string> publicSiteNames();
    std::optional<Member> member(const Site& site, const std::string& nick);

    // The member, in `out`, when one of `passwords` is right (clients may
    // change "%" in transit, so a caller can offer the variants it accepts),
    // checked under `guard`'s limits for a request from `address` that must
    // be answered by `deadline`. An unknown nickname costs the same password
    // checks and waits as a known one.
    SignInVerdict authenticate(const Site& site, const std::string& nick,
                               const std::vector<std::string>& passwords, SignInGuard& guard,
                               const std::string& address,
                               std::chrono::steady_clock::time_point deadline, Member& out);

  private:
    std::optional<Site> siteWhere(const char* condition, const std::string& value);
    Database& db_;
};

}  // namespace vm::service
