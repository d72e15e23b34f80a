#include "AdminCommands.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "Accounts.h"
#include "FormCodec.h"
#include "HttpService.h"
#include "KeyPin.h"
#include "Mailbox.h"
#include "SelfSigned.h"
#include "ServiceLog.h"
#include "core/Clock.h"
#include "core/Cp932.h"

namespace vm::service {
namespace {

struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> values;  // --name VALUE (repeatable)
    std::map<std::string, bool> flags;                       // --name

    std::optional<std::string> value(const std::string& name) const {
        auto it = values.find(name);
        if (it == values.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }
};

const std::vector<std::string> kFlags = {"--public", "--all-sites", "--help"};

bool Parse(const std::vector<std::string>& args, size_t from, Options& o, std::string& problem) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            o.positional.push_back(a);
        } else if (std::find(kFlags.begin(), kFlags.end(), a) != kFlags.end()) {
            o.flags[a] = true;
        } else if (i + 1 < args.size()) {
            o.values[a].push_back(args[++i]);
        } else {
            problem = "option " + a + " needs a value";
            return false;
        }
    }
    return true;
}

bool IsHostText(const std::string& s) {
    if (s.empty() || s.size() > 255) return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

std::optional<long long> Number(const std::string& s) {
    try {
        size_t used = 0;
        long long n = std::stoll(s, &used);
        if (used == s.size() && n >= 0) return n;
    } catch (...) {
    }
    return std::nullopt;
}

std::string ReadLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// From a terminal the password is asked for and not echoed.
std::string ReadPassword(std::istream& in) {
    if (&in != &std::cin || !::isatty(STDIN_FILENO)) return ReadLine(in);
    termios old{};
    bool quiet = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (quiet) {
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::cerr << "Password: " << std::flush;
    std::string line = ReadLine(in);
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
    return line;
}

// Splits "nick%site" (UTF-8) into a member of the database.
std::optional<Member> MemberByAddress(Accounts& accounts, const std::string& utf8) {
    std::string cp = Utf8ToCp932(utf8);
    size_t p = cp.find('%');
    if (p == std::string::npos) return std::nullopt;
    auto site = accounts.siteByName(cp.substr(p + 1));
    if (!site) return std::nullopt;
    return accounts.member(*site, cp.substr(0, p));
}

// What a command works with: its options and streams, and the database for
// the commands that use one.
struct Call {
    const Options& o;
    const std::string& dataDir;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    Database* db = nullptr;
};

// Reads serve's address and limits into `cfg`, `logMaxBytes` and `logKeep`;
// false, with the problem told on `err`, when one is not usable.
bool ServeOptions(const Options& o, ServiceConfig& cfg, size_t& logMaxBytes, int& logKeep,
                  std::ostream& err) {
    std::string listen = o.value("--listen").value_or("127.0.0.1:8460");
    size_t colon = listen.rfind(':');
    auto port = colon == std::string::npos ? std::nullopt : Number(listen.substr(colon + 1));
    if (!port || *port > 65535 || colon == 0) {
        err << "velmora-service: --listen wants ADDRESS:PORT\n";
        return false;
    }
    cfg.listenAddress = listen.substr(0, colon);
    cfg.port = static_cast<int>(*port);
    cfg.ownHost = o.value("--host").value_or("");
    cfg.allSites = o.flags.count("--all-sites") > 0;
    cfg.tlsCertFile = o.value("--tls-cert").value_or("");
    cfg.tlsKeyFile = o.value("--tls-key").value_or("");
    if (cfg.tlsCertFile.empty() != cfg.tlsKeyFile.empty()) {
        err << "velmora-service: --tls-cert and --tls-key go together\n";
        return false;
    }
    struct Limit {
        const char* name;
        long long max;
        std::function<void(long long)> set;
    };
    const Limit limits[] = {
        {"--max-request-bytes", 1LL << 32, [&](long long n) { cfg.maxRequestBytes = n; }},
        {"--max-head-bytes", 1LL << 24, [&](long long n) { cfg.maxHeadBytes = n; }},
        {"--request-body-budget", 1LL << 40, [&](long long n) { cfg.requestBodyBudgetBytes = n; }},
        {"--max-attachments", 1000, [&](long long n) { cfg.maxAttachments = int(n); }},
        {"--timeout", 3600, [&](long long n) { cfg.timeoutSeconds = int(n); }},
        {"--request-deadline", 3600, [&](long long n) { cfg.requestDeadlineSeconds = int(n); }},
        {"--max-connections", 4096, [&](long long n) { cfg.maxConnections = int(n); }},
        {"--max-connections-per-address", 4096,
         [&](long long n) { cfg.maxConnectionsPerAddress = int(n); }},
        {"--retention-days", 36500, [&](long long n) { cfg.retentionDays = int(n); }},
        {"--mailbox-days", 36500, [&](long long n) { cfg.mailboxDays = int(n); }},
        {"--max-fetch-bytes", 1LL << 32, [&](long long n) { cfg.maxFetchAnswerBytes = n; }},
        {"--claim-max-field-bytes", 1LL << 30, [&](long long n) { cfg.claimMaxFieldBytes = n; }},
        {"--claims-per-window", 1000000, [&](long long n) { cfg.claimsPerWindow = int(n); }},
        {"--claim-window", 86400 * 366, [&](long long n) { cfg.claimWindowSeconds = int(n); }},
        {"--sign-in-checks", 256, [&](long long n) { cfg.signIn.maxVerifications = int(n); }},
        {"--sign-in-failures", 1000000, [&](long long n) { cfg.signIn.accountFailures = int(n); }},
        {"--sign-in-failures-per-address", 1000000,
         [&](long long n) { cfg.signIn.addressFailures = int(n); }},
        {"--sign-in-failure-window", 86400 * 366,
         [&](long long n) { cfg.signIn.failureWindowSeconds = int(n); }},
        {"--sign-in-max-delay", 3600, [&](long long n) { cfg.signIn.maxDelaySeconds = int(n); }},
        {"--sign-in-memory", 86400, [&](long long n) { cfg.signIn.rememberSeconds = int(n); }},
        {"--confirmations-per-window", 1000000,
         [&](long long n) { cfg.confirmationsPerWindow = int(n); }},
        {"--confirmation-window", 86400 * 366,
         [&](long long n) { cfg.confirmationWindowSeconds = int(n); }},
        {"--log-max-bytes", 1LL << 40, [&](long long n) { logMaxBytes = n; }},
        {"--log-keep", 100, [&](long long n) { logKeep = int(n); }},
    };
    for (const auto& l : limits) {
        if (auto v = o.value(l.name)) {
            auto n = Number(*v);
            if (!n || *n < 1 || *n > l.max) {
                err << "velmora-service: " << l.name << " wants a number from 1 to " << l.max
                    << "\n";
                return false;
            }
            l.set(*n);
        }
    }
    return true;
}

int Serve(Call& c) {
    ServiceConfig cfg;
    cfg.dataDir = c.dataDir;
    size_t logMaxBytes = 4u * 1024 * 1024;
    int logKeep = 3;
    if (!ServeOptions(c.o, cfg, logMaxBytes, logKeep, c.err)) return 2;
    if (auto log = c.o.value("--log")) {
        if (!LogToFile(*log, logMaxBytes, logKeep)) {
            c.err << "velmora-service: cannot write the log file " << *log << "\n";
            return 1;
        }
    }
    // Signals are taken by this thread alone, so the server threads never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    HttpService service(cfg);
    if (!service.start()) return 1;
    if (!cfg.tlsCertFile.empty()) {
        // What members compare with what their client shows (or pin).
        std::string problem;
        auto pin = vm::keypin::PinOfCertificateFile(cfg.tlsCertFile, problem);
        if (!pin) {
            c.err << "velmora-service: " << problem << "\n";
            service.stop();
            return 1;
        }
        c.out << "public key fingerprint (SHA-256): " << pin->curlPin << "\n"
              << "  as hex: " << pin->hex << "\n"
              << std::flush;
        LogLine("public key fingerprint (SHA-256): " + pin->curlPin);
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    LogLine("stopping on signal " + std::to_string(signal));
    service.stop();
    LogToFile({}, 0, 0);
    return 0;
}

int Post(Call& c) {
    const Options& o = c.o;
    std::ostream& err = c.err;
    Accounts accounts(*c.db);
    auto from = MemberByAddress(accounts, o.value("--from").value_or(""));
    if (!from) {
        err << "velmora-service: --from must name a member as NICK%SITE\n";
        return 2;
    }
    auto toList = o.value("--to").value_or("");
    std::vector<Member> recipients;
    Letter letter;
    for (size_t pos = 0; pos < toList.size();) {
        size_t comma = std::min(toList.find(',', pos), toList.size());
        std::string address = toList.substr(pos, comma - pos);
        pos = comma + 1;
        auto m = MemberByAddress(accounts, address);
        if (!m) {
            err << "velmora-service: no member " << address << "\n";
            return 2;
        }
        recipients.push_back(*m);
    }
    if (recipients.empty()) {
        err << "velmora-service: --to must name at least one member\n";
        return 2;
    }
    letter.toName = Utf8ToCp932(toList);
    if (recipients.size() > 1) letter.toList = letter.toName;
    letter.title = Utf8ToCp932(o.value("--title").value_or(""));
    std::string body((std::istreambuf_iterator<char>(c.in)), std::istreambuf_iterator<char>());
    std::string crlf;
    for (char ch : Utf8ToCp932(body)) {
        if (ch == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
        crlf += ch;
    }
    letter.honbun = crlf;
    letter.fromDate = NowStamp();
    letter.kankei = Utf8ToCp932(o.value("--kankei").value_or("知人"));
    letter.shubetsu = Utf8ToCp932(o.value("--shubetsu").value_or("挨拶"));
    std::vector<Upload> files;
    auto it = o.values.find("--attach");
    if (it != o.values.end()) {
        for (const auto& path : it->second) {
            std::ifstream f(path, std::ios::binary);
            if (!f) {
                err << "velmora-service: cannot read " << path << "\n";
                return 1;
            }
            auto stored = std::make_shared<StoredFile>();
            bool ok = stored->open(AttachmentDir(c.dataDir));
            char buf[65536];
            while (ok && f.read(buf, sizeof buf).gcount() > 0) ok = stored->write(buf, f.gcount());
            if (!ok || f.bad() || !stored->finish()) {
                err << "velmora-service: cannot store " << path << "\n";
                return 1;
            }
            files.push_back({AttachmentName(Utf8ToCp932(path)), std::move(stored)});
        }
    }
    Mailbox(*c.db).deliver(*from, letter, recipients, std::move(files), NowStamp());
    c.out << "delivered to " << recipients.size() << " member(s)\n";
    return 0;
}

int Init(Call& c) {
    ::mkdir(c.dataDir.c_str(), 0700);
    Database db(Database::FileIn(c.dataDir), true);
    c.out << "database ready in " << c.dataDir << "\n";
    return 0;
}

int AddSite(Call& c) {
    const Options& o = c.o;
    Accounts accounts(*c.db);
    std::string problem;
    std::string name = NameForService(o.positional[0], problem);
    std::string host = o.value("--host").value_or("127.0.0.1:8460");
    std::string key = o.value("--dynamic").value_or("");
    if (name.empty() || !IsHostText(host) || (!key.empty() && !IsHostText(key))) {
        c.err << "velmora-service: " << (problem.empty() ? "bad host or key" : problem) << "\n";
        return 2;
    }
    if (accounts.siteByName(name)) {
        c.err << "velmora-service: site " << o.positional[0] << " exists already\n";
        return 1;
    }
    Site site = accounts.addSite(name, host, key, o.flags.count("--public") > 0);
    c.out << "site " << o.positional[0] << " added, served by " << site.host << "\n";
    return 0;
}

// The password is the first line of `c.in`; empty (and told) when there is none.
std::string PasswordFromInput(Call& c) {
    std::string password = Utf8ToCp932(ReadPassword(c.in));
    if (password.empty()) c.err << "velmora-service: give the password on standard input\n";
    return password;
}

int AddUser(Call& c) {
    const Options& o = c.o;
    Accounts accounts(*c.db);
    std::string problem;
    auto site = accounts.siteByName(Utf8ToCp932(o.positional[0]));
    std::string nick = NameForService(o.positional[1], problem);
    if (!site || nick.empty()) {
        c.err << "velmora-service: " << (site ? problem : "no site " + o.positional[0]) << "\n";
        return site ? 2 : 1;
    }
    std::string password = PasswordFromInput(c);
    if (password.empty()) return 2;
    if (accounts.member(*site, nick)) {
        c.err << "velmora-service: " << o.positional[1] << " exists already\n";
        return 1;
    }
    accounts.addMember(*site, nick, password, HashCost::Interactive);
    c.out << "member " << o.positional[1] << "%" << o.positional[0] << " added\n";
    return 0;
}

int SetPassword(Call& c) {
    const Options& o = c.o;
    Accounts accounts(*c.db);
    auto site = accounts.siteByName(Utf8ToCp932(o.positional[0]));
    auto member = site ? accounts.member(*site, Utf8ToCp932(o.positional[1])) : std::nullopt;
    if (!member) {
        c.err << "velmora-service: no member " << o.positional[1] << "%" << o.positional[0] << "\n";
        return 1;
    }
    std::string password = PasswordFromInput(c);
    if (password.empty()) return 2;
    accounts.setPassword(*member, password, HashCost::Interactive);
    c.out << "password of " << o.positional[1] << "%" << o.positional[0] << " changed\n";
    return 0;
}

int SetDynamic(Call& c) {
    const Options& o = c.o;
    if (!IsHostText(o.positional[0]) || !IsHostText(o.positional[1])) {
        c.err << "velmora-service: bad key or host\n";
        return 2;
    }
    int sites = Accounts(*c.db).setDynamic(o.positional[0], o.positional[1]);
    c.out << "key " << o.positional[0] << " now names " << o.positional[1] << " (" << sites
          << " site(s))\n";
    return 0;
}

int MakeCert(Call& c) {
    const Options& o = c.o;
    auto host = o.value("--host"), cert = o.value("--cert"), key = o.value("--key");
    if (!host || !IsHostText(*host) || !cert || !key) {
        c.err << "velmora-service: make-cert needs --host NAME --cert FILE --key FILE\n";
        return 2;
    }
    int days = 3650;
    if (auto v = o.value("--days")) {
        auto n = Number(*v);
        if (!n || *n < 1 || *n > 36500) {
            c.err << "velmora-service: --days wants a number from 1 to 36500\n";
            return 2;
        }
        days = int(*n);
    }
    std::string problem;
    if (!MakeSelfSigned(*host, days, *cert, *key, problem)) {
        c.err << "velmora-service: " << problem << "\n";
        return 1;
    }
    auto pin = vm::keypin::PinOfCertificateFile(*cert, problem);
    c.out << "certificate for " << *host << " in " << *cert << ", its key in " << *key << "\n";
    if (pin) c.out << "public key fingerprint (SHA-256): " << pin->curlPin << "\n";
    return 0;
}

constexpr int kAnyArguments = -1;

// What a command needs before it runs: nothing, the --data folder, or the
// database in it (opened, and made when new).
enum class Needs { Nothing, Folder, Database };

struct Command {
    std::string_view name;
    int arguments;  // positional arguments it takes, or kAnyArguments
    Needs needs;
    int (*run)(Call&);
};

const Command kCommands[] = {
    {"serve", kAnyArguments, Needs::Folder, Serve},    {"init", 0, Needs::Folder, Init},
    {"add-site", 1, Needs::Database, AddSite},         {"add-user", 2, Needs::Database, AddUser},
    {"set-dynamic", 2, Needs::Database, SetDynamic},   {"post", 0, Needs::Database, Post},
    {"set-password", 2, Needs::Database, SetPassword}, {"make-cert", 0, Needs::Nothing, MakeCert},
};

// A command line that is refused never opens the database, so a mistyped
// command leaves the folder as it was.
int Run(const std::string& name, Call& c) {
    auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const Command& k) { return k.name == name; });
    if (command == std::end(kCommands)) {
        c.err << "velmora-service: unknown command " << name << "; see --help\n";
        return 2;
    }
    if (command->arguments != kAnyArguments &&
        c.o.positional.size() != static_cast<size_t>(command->arguments)) {
        c.err << "velmora-service: " << name << " takes " << command->arguments
              << " argument(s); see --help\n";
        return 2;
    }
    if (command->needs != Needs::Nothing && c.dataDir.empty()) {
        c.err << "velmora-service: " << name << " needs --data DIR\n";
        return 2;
    }
    if (command->needs != Needs::Database) return command->run(c);
    Database db(Database::FileIn(c.dataDir), true);
    c.db = &db;
    return command->run(c);
}

}  // namespace

std::string NameForService(const std::string& utf8, std::string& problem) {
    std::string cp = Utf8ToCp932(utf8);
    problem.clear();
    if (utf8.empty() || Cp932ToUtf8(cp) != utf8)
        problem = "the name \"" + utf8 + "\" cannot be written in CP932";
    else if (cp.size() > 64)
        problem = "the name is longer than 64 bytes";
    else if (utf8.find_first_of("%,\t\r\n") != std::string::npos ||
             utf8.find("％") != std::string::npos || utf8.find("、") != std::string::npos)
        problem = "a name cannot hold %, ％, , or 、 (they separate addresses)";
    else if (utf8.front() == ' ' || utf8.back() == ' ')
        problem = "a name cannot begin or end with a blank";
    for (unsigned char c : utf8)
        if (c < 0x20 || c == 0x7F) problem = "a name cannot hold control characters";
    return problem.empty() ? cp : std::string();
}

int RunCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? err : out) << UsageText();
        return args.empty() ? 2 : 0;
    }
    Options o;
    std::string problem;
    if (!Parse(args, 1, o, problem)) {
        err << "velmora-service: " << problem << "\n";
        return 2;
    }
    if (o.flags.count("--help")) {
        out << UsageText();
        return 0;
    }
    const std::string data = o.value("--data").value_or("");
    try {
        Call call{o, data, in, out, err};
        return Run(args[0], call);
    } catch (const std::exception& e) {
        err << "velmora-service: " << e.what() << "\n";
        return 1;
    }
}

std::string UsageText() {
    return R"(velmora-service: the message service Velmora talks to, for one machine.

Every command but make-cert works on the database in the folder given by
--data DIR. Names on the command line are UTF-8; the service keeps them in
CP932.

  velmora-service init --data DIR
      Creates the folder and an empty database.

  velmora-service add-site SITE [--host HOST] [--dynamic KEY] [--public] --data DIR
      Adds a site served by HOST (default 127.0.0.1:8460). With --dynamic the
      site follows the dynamic-host key KEY (created with HOST when new), and
      clients re-resolve it through GETDYN. --public lists it in SITELIST.

  velmora-service add-user SITE NICK --data DIR
      Adds member NICK to SITE. The password is the first line of standard
      input (never the command line):  printf '%s\n' "$PW" | velmora-service ...

  velmora-service set-password SITE NICK --data DIR
      Gives member NICK of SITE a new password, read as for add-user. A
      serving process no longer accepts the old one, even where remembered.

  velmora-service set-dynamic KEY HOST --data DIR
      Points the dynamic-host key KEY at HOST; its sites move there.

  velmora-service post --from NICK%SITE --to NICK%SITE[,...] --title TEXT
                       [--attach FILE]... --data DIR
      Delivers a message as the given member, body from standard input.

  velmora-service make-cert --host NAME --cert FILE --key FILE [--days N]
      Makes a key and a self-signed certificate for NAME (a DNS name or an IP
      address, the name clients connect to), valid N days (default 3650), for
      serve --tls-cert FILE --tls-key FILE. Both files are new and readable by
      their owner alone. Prints the public key's fingerprint.

  velmora-service serve [--listen ADDRESS:PORT] --data DIR [--host HOST]
                        [--tls-cert FILE --tls-key FILE]
                        [--all-sites] [--max-request-bytes N] [--max-head-bytes N]
                        [--request-body-budget N] [--max-attachments N]
                        [--timeout SECONDS] [--retention-days N] [--mailbox-days N]
                        [--max-fetch-bytes N]
                        [--request-deadline SECONDS] [--max-connections N]
                        [--max-connections-per-address N]
                        [--claim-max-field-bytes N] [--claims-per-window N]
                        [--claim-window SECONDS]
                        [--sign-in-checks N] [--sign-in-failures N]
                        [--sign-in-failures-per-address N]
                        [--sign-in-failure-window SECONDS]
                        [--sign-in-max-delay SECONDS] [--sign-in-memory SECONDS]
                        [--confirmations-per-window N] [--confirmation-window SECONDS]
                        [--log FILE] [--log-max-bytes N] [--log-keep N]
      Serves HTTP on ADDRESS:PORT (default 127.0.0.1:8460) until SIGINT or
      SIGTERM; with --tls-cert and --tls-key (PEM files: the certificate with
      its chain, the key without a passphrase) HTTPS instead, printing the
      SHA-256 fingerprint of the certificate's public key at start, in the
      form libcurl pins (sha256//BASE64) and as hex. The TLS handshake counts
      against the request deadline and every limit below. Every process answers the directory's requests (GETHOST, GETDYN,
      deposits, CLAIM) for all sites in the database. It answers a site's
      message-host requests (CHECK, GET, GETDEL, SENDWIN, FEEDBACK,
      GETFEEDBACK, SITELIST, downloads) only when the site's host is HOST
      (default: the --listen address), or for every site with --all-sites.
      Several processes on different ports may share one database.
      Limits: request body (default 33554432 bytes, chunked or not), request
      line and headers together (default 65536 bytes; more is answered with
      HTTP 431), request bodies of all connections together beyond the first
      64 KiB of each (default 268435456 bytes; a body waits for room within
      its deadline, a chunked one is refused), attachments per message
      (default 16), read/write time-out (default 30 s). Attachments are
      written to files in DIR/attachments as they arrive, never held whole.
      GETDEL answers a copy again at the member's next GETDEL and only then
      takes it; taken copies stay downloadable for --retention-days (default
      30), copies never taken are forgotten after --mailbox-days (default
      180). One GET or
      GETDEL answers at most --max-fetch-bytes of copies, oldest first
      (default 16777216, always at least one copy); the rest waits for the
      next fetch.
      Connections: kept 5 s for the next of up to 32 requests, each read within
      --request-deadline (default 30 s) however slowly it comes; at most --max-connections at once
      (default 256), --max-connections-per-address from one client address
      (default 96; an IPv6 address counts by its /64); more are closed at once,
      except that when all are taken a newcomer from an address holding fewer
      takes the place of the oldest connection of the address holding most.
      Claim reports: each field at most --claim-max-field-bytes (default
      16384), at most --claims-per-window (default 10) from one address within
      --claim-window seconds (default 3600); the rest are refused.
      Passwords: at most --sign-in-checks password checks run at once
      (default 4); the others wait for a turn within --request-deadline.
      After --sign-in-failures wrong passwords for one nickname (default 5),
      or --sign-in-failures-per-address from one address (default 20),
      within --sign-in-failure-window seconds (default 900), each further
      attempt waits 1, 2, 4 ... up to --sign-in-max-delay seconds (default
      16) before its check. A password that passed is remembered in memory
      (as a keyed hash) for --sign-in-memory seconds (default 600), so the
      member's further requests with it are answered without the slow check.
      Read confirmations and deposits (no password) count only for a copy
      its recipient has fetched, and get the same answer whether or not one
      matched; at most --confirmations-per-window (default 600) from one
      address within --confirmation-window seconds (default 60) are taken,
      the rest refused.
      The log (one line per event and per refused request) goes to stderr,
      or with --log to FILE, which is renamed FILE.1 (FILE.1 to FILE.2, ...)
      when it reaches --log-max-bytes (default 4194304), keeping --log-keep
      old files (default 3).
)";
}

}  // namespace vm::service
