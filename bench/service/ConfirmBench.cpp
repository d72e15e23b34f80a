// A read confirmation (FEEDBACK, no password) over loopback that marks a
// fetched copy read against one that matches nothing: anyone can send one,
// so its time must not tell whether such a copy exists (the answer text is
// the same, tests/service checks that). Wall time, since the work is the
// database's on the service's threads; prints the medians and how far apart
// they are (target at most 1.2x either way).
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "Accounts.h"
#include "HttpService.h"
#include "Mailbox.h"

namespace {

namespace fs = std::filesystem;
using namespace vm::service;

// Each matching confirmation needs a copy not yet confirmed.
constexpr int kLetters = 3000;

struct World {
    std::string dir;
    std::unique_ptr<HttpService> service;
    std::string sysUser;
    int nextLetter = 0;
};

World& TheWorld() {
    static World w;
    return w;
}

std::string Stamp(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026/01/01 %02d:%02d:%02d", i / 3600, i / 60 % 60, i % 60);
    return buf;
}

void SetUp() {
    World& w = TheWorld();
    std::string tmpl = (fs::temp_directory_path() / "velmora-confirm-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    w.dir = tmpl;
    ServiceConfig c;
    c.dataDir = w.dir;
    c.port = 0;
    c.allSites = true;
    c.confirmationsPerWindow = 1 << 30;
    w.service = std::make_unique<HttpService>(c);
    if (!w.service->start()) std::abort();
    Database db(Database::FileIn(w.dir));
    Accounts accounts(db);
    Site site = accounts.addSite("bench", w.service->ownHost(), "", false);
    accounts.addMember(site, "hanako", "pw", HashCost::Minimal);
    accounts.addMember(site, "taro", "pw", HashCost::Minimal);
    w.sysUser = site.sysUser;
    auto hanako = accounts.member(site, "hanako"), taro = accounts.member(site, "taro");
    Mailbox mailbox(db);
    for (int i = 0; i < kLetters; ++i) {
        Letter l;
        l.toName = "taro";
        l.fromDate = Stamp(i);
        l.title = "t";
        l.honbun = "b";
        mailbox.deliver(*hanako, l, {*taro}, {}, "2026/01/01 00:00:00");
    }
    // Fetched, so each may be confirmed.
    int count = 0;
    mailbox.fetch(*taro, false, std::time(nullptr), size_t(1) << 40, &count);
    if (count != kLetters) std::abort();
}

// The two kinds alternate, so a change in the machine's load falls on both.
void Run(int pairs) {
    World& w = TheWorld();
    httplib::Client client("127.0.0.1", w.service->port());
    const std::string head = "COMMAND=FEEDBACK&TONAME=taro&TOUSER=" + w.sysUser +
                             "&FROMNAME=hanako&FROMUSER=" + w.sysUser + "&FROMDATE=";
    std::vector<double> took[2];
    for (int i = 0; i < 2 * pairs; ++i) {
        const bool matching = i % 2 == 0;
        // A stamp no letter was sent at, for the one that matches nothing.
        std::string stamp = matching ? Stamp(w.nextLetter++) : "2025/01/01 00:00:00";
        for (char& ch : stamp)
            if (ch == ' ') ch = '+';
        const auto start = std::chrono::steady_clock::now();
        auto res =
            client.Post("/bn/WbMessage.exe?", head + stamp, "application/x-www-form-urlencoded");
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        if (!res || res->body.find("OK(PGM)") == std::string::npos) {
            std::fprintf(stderr, "the confirmation was refused\n");
            std::abort();
        }
        took[matching ? 0 : 1].push_back(spent.count());
    }
    for (auto& t : took) std::sort(t.begin(), t.end());
    const double matched = took[0][took[0].size() / 2], unmatched = took[1][took[1].size() / 2];
    const double ratio = std::max(matched / unmatched, unmatched / matched);
    std::printf(
        "FEEDBACK over loopback, median of %d each: %.0f us marking a fetched copy, %.0f us "
        "matching none: %.2fx apart (wall time; target <= 1.2x) %s\n",
        pairs, matched, unmatched, ratio, ratio <= 1.2 ? "ok" : "MISSED");
}

}  // namespace

int main() {
    SetUp();
    Run(kLetters);
    TheWorld().service->stop();
    fs::remove_all(TheWorld().dir);
}
