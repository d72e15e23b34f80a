// GET per second over loopback from one serving process, each client a
// member of its own fetching the same three copies again and again: with
// mailboxes of 10,000 copies against mailboxes of 3 (a fetch must cost what
// it answers, not what the mailbox holds: target at least 0.5x), and with 16
// members at once against one (a GET takes no write lock, so members do not
// queue behind each other: target at least 4x). One run each; prints the
// figures beside their targets.
#include <httplib.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Accounts.h"
#include "HttpService.h"
#include "Mailbox.h"

namespace {

namespace fs = std::filesystem;
using namespace vm::service;

constexpr int kMembers = 16;
constexpr int kAnswered = 3;
// Each copy's answer line is a little over this; a fetch answers three.
constexpr size_t kBodyBytes = 1000;
constexpr size_t kMaxFetchBytes = 4000;
constexpr int kRequests = 1600;  // in each run, shared among its clients

struct World {
    std::string dir;
    std::unique_ptr<HttpService> service;
    std::string sysUser;
};

std::unique_ptr<World> Make(int copies) {
    auto w = std::make_unique<World>();
    std::string tmpl = (fs::temp_directory_path() / "velmora-fetch-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    w->dir = tmpl;
    ServiceConfig c;
    c.dataDir = w->dir;
    c.port = 0;
    c.allSites = true;
    c.maxFetchAnswerBytes = kMaxFetchBytes;
    w->service = std::make_unique<HttpService>(c);
    if (!w->service->bind()) std::abort();
    Database db(Database::FileIn(w->dir));
    Accounts accounts(db);
    Site site = accounts.addSite("bench", w->service->ownHost(), "", false);
    w->sysUser = site.sysUser;
    accounts.addMember(site, "sender", "pw", HashCost::Minimal);
    std::vector<Member> members;
    for (int i = 0; i < kMembers; ++i) {
        accounts.addMember(site, "m" + std::to_string(i), "pw", HashCost::Minimal);
        members.push_back(*accounts.member(site, "m" + std::to_string(i)));
    }
    auto sender = accounts.member(site, "sender");
    Mailbox mailbox(db);
    Letter l;
    l.toName = "m0";
    l.title = "title";
    l.honbun = std::string(kBodyBytes, 'b');
    for (int i = 0; i < copies; ++i) {
        l.fromDate = "2026/01/01 00:00:" + std::to_string(i);
        mailbox.deliver(*sender, l, members, {}, "2026/01/01 00:00:00");
    }
    if (!w->service->start()) std::abort();
    return w;
}

// One GET; false unless it answered the three copies.
bool Get(httplib::Client& client, const std::string& body) {
    auto res = client.Post("/bn/WbMessage.exe?", body, "application/x-www-form-urlencoded");
    if (!res || res->body.find("OK(PGM)") == std::string::npos) return false;
    size_t lines = 0;
    for (size_t at = 0; (at = res->body.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines == 1 + kAnswered;
}

std::string FetchBody(const World& w, int member) {
    return "COMMAND=GET&TOSITE=bench&TONAME=m" + std::to_string(member) + "&TOUSER=" + w.sysUser +
           "&USERPASS=pw";
}

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// GET per second with `clients` members fetching at once; `cores` is the
// CPU time the process (clients and service) took per second of it.
double Rate(const World& w, int clients, double& cores) {
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int m = 0; m < clients; ++m) {
        threads.emplace_back([&, m] {
            httplib::Client client("127.0.0.1", w.service->port());
            const std::string body = FetchBody(w, m);
            for (int i = 0; i < kRequests / clients; ++i)
                if (!Get(client, body)) failed = true;
        });
    }
    for (auto& t : threads) t.join();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    cores = (CpuSeconds() - cpu) / spent.count();
    if (failed) {
        std::fprintf(stderr, "a GET failed or answered other than %d copies\n", kAnswered);
        std::abort();
    }
    return kRequests / spent.count();
}

void Print(const char* what, double ratio, double target) {
    std::printf("%-52s %6.2fx (target >= %.1fx) %s\n", what, ratio, target,
                ratio >= target ? "ok" : "MISSED");
}

}  // namespace

int main() {
    auto small = Make(kAnswered), big = Make(10000);
    // The first fetch of each member marks its copies; later ones write nothing.
    for (World* w : {small.get(), big.get()}) {
        for (int m = 0; m < kMembers; ++m) {
            httplib::Client client("127.0.0.1", w->service->port());
            if (!Get(client, FetchBody(*w, m))) std::abort();
        }
    }
    double c[4];
    const double small16 = Rate(*small, kMembers, c[0]), big16 = Rate(*big, kMembers, c[1]);
    const double small1 = Rate(*small, 1, c[2]), big1 = Rate(*big, 1, c[3]);
    std::printf(
        "GET/s (cores busy), %d copies answered each, %u cores here:\n"
        "  16 members x 3 copies %.0f (%.1f), x 10,000 copies %.0f (%.1f)\n"
        "  1 member x 3 copies %.0f (%.1f), x 10,000 copies %.0f (%.1f)\n",
        kAnswered, std::thread::hardware_concurrency(), small16, c[0], big16, c[1], small1, c[2],
        big1, c[3]);
    Print("16 members: mailboxes of 10,000 vs of 3 copies", big16 / small16, 0.5);
    Print("mailboxes of 3 copies: 16 members vs 1", small16 / small1, 4.0);
    Print("mailboxes of 10,000 copies: 16 members vs 1", big16 / big1, 4.0);
    for (World* w : {small.get(), big.get()}) {
        w->service->stop();
        fs::remove_all(w->dir);
    }
}
