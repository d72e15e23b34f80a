/*
 * Turns a command line into one administration action on the service's data, or hands over to
 * serve. RunCommandLine sorts the words into Options and packs them with the streams into a Call;
 * Run then looks the first word up in kCommands, checks what that command needs, opens the
 * database if it wants one and calls its function. The functions get their input from the Call and
 * answer through its streams and an exit code: 0 for done, 2 for a command line that cannot be
 * used as given, 1 for work that failed. Names, passwords and letter text arrive as UTF-8 and
 * become CP932 before they are looked up or stored.
 */
#include "AdminCommands.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "Accounts.h"
#include "AdminCommandsShared.h"
#include "Database.h"
#include "FormCodec.h"
#include "KeyPin.h"
#include "Mailbox.h"
#include "SelfSigned.h"
#include "core/Clock.h"
#include "core/Cp932.h"

namespace vm::service {

// Accepts a text only if all of it is a number of 0 or more. stoll stops at the first character
// that does not fit, so `used` must reach the end: "12" gives 12, while "12x" uses 2 of 3
// characters and is refused. An empty text, or a value too large for long long, makes stoll throw,
// which also ends as nullopt. Upper limits are left to the callers.
std::optional<long long> admin::Number(const std::string& s) {
    try {
        size_t used = 0;
        long long n = std::stoll(s, &used);
        if (used == s.size() && n >= 0) return n;
    } catch (...) {
    }
    return std::nullopt;
}

namespace {

using admin::Call;
using admin::Number;
using admin::Options;
using admin::Serve;

// Options that stand alone. Parse gives any other "--" word the word after it as a value, so a new
// flag must be listed here or it swallows its neighbour.
const std::vector<std::string> kFlags = {"--public", "--all-sites", "--help"};

// Sorts the words from index `from` on into positional arguments, flags and values. It stops at
// the first problem, leaving `o` partly filled, so the caller must not use `o` after false.
bool Parse(const std::vector<std::string>& args, size_t from, Options& o, std::string& problem) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            o.positional.push_back(a);
        } else if (std::find(kFlags.begin(), kFlags.end(), a) != kFlags.end()) {
            o.flags[a] = true;
        } else if (i + 1 < args.size()) {
            // The next word is taken whatever it looks like: "--title --public" makes "--public"
            // the title and sets no flag. Values are appended, so a repeated --attach keeps all
            // its paths.
            o.values[a].push_back(args[++i]);
        } else {
            problem = "option " + a + " needs a value";
            return false;
        }
    }
    return true;
}

// Accepts 1 to 255 bytes of visible ASCII (0x21 to 0x7E), which keeps out blanks, line breaks and
// Japanese text. The form of a host name or port is not checked, and dynamic keys pass through the
// same test.
bool IsHostText(const std::string& s) {
    if (s.empty() || s.size() > 255) return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

// Reads up to the line feed and drops one trailing CR, so input with CRLF line ends does not add a
// byte to a password. At the end of input the result is empty.
std::string ReadLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// From a terminal the password is asked for and not echoed.
std::string ReadPassword(std::istream& in) {
    // Only the real standard input can be a terminal to silence; a pipe or another stream is read
    // without a prompt.
    if (&in != &std::cin || !::isatty(STDIN_FILENO)) return ReadLine(in);
    termios old{};
    bool quiet = ::tcgetattr(STDIN_FILENO, &old) == 0;
    // When the terminal's settings cannot be read there is nothing to restore later, so the echo
    // is left as it is.
    if (quiet) {
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::cerr << "Password: " << std::flush;
    std::string line = ReadLine(in);
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // With echo off the user's Enter does not show either, so the line is ended here.
    std::cerr << "\n";
    return line;
}

// Splits "nick%site" (UTF-8) into a member of the database.
std::optional<Member> MemberByAddress(Accounts& accounts, const std::string& utf8) {
    std::string cp = Utf8ToCp932(utf8);
    // A byte search is enough: the second byte of a two-byte CP932 character is 0x40 or higher,
    // never '%' (0x25). NameForService keeps '%' out of names, so the first one is the separator.
    size_t p = cp.find('%');
    if (p == std::string::npos) return std::nullopt;
    auto site = accounts.siteByName(cp.substr(p + 1));
    if (!site) return std::nullopt;
    return accounts.member(*site, cp.substr(0, p));
}

// Sends one letter from a member to others, with its text read from `c.in`. Sender, recipients and
// attachments are all settled before deliver is called, so an unknown address or unreadable file
// ends the command with nothing delivered.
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
    // For "a%x,b%x" (7 bytes) the first comma is at 3 and `pos` becomes 4; no second comma is
    // found, so min gives 7, `pos` becomes 8 and the loop ends. A trailing comma adds no address,
    // but an empty one between two commas is refused as an unknown member. Blanks around a comma
    // are not trimmed.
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
    // The list is filled in only when there is more than one recipient; for a single one toName
    // alone carries the address.
    if (recipients.size() > 1) letter.toList = letter.toName;
    letter.title = Utf8ToCp932(o.value("--title").value_or(""));
    std::string body((std::istreambuf_iterator<char>(c.in)), std::istreambuf_iterator<char>());
    std::string crlf;
    for (char ch : Utf8ToCp932(body)) {
        // Gives a bare LF its CR and leaves an existing CRLF alone: "a\nb\r\n" becomes
        // "a\r\nb\r\n". LF and CR cannot be part of a two-byte CP932 character, so working on the
        // converted bytes splits none.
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
            // Copies in blocks of 64 KiB, so a large file is never held in memory whole. The last,
            // short read sets the stream's fail state but still reports its bytes through gcount,
            // so they are written before the next read gives 0.
            char buf[65536];
            while (ok && f.read(buf, sizeof buf).gcount() > 0) ok = stored->write(buf, f.gcount());
            // Tests bad() and not fail(), because reaching the end of the file sets the fail state
            // as well. finish() runs only after a complete copy.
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

// Makes the folder, open to its owner alone, and the database in it. The result of mkdir is not
// looked at, since an existing folder is fine. Run opens no database for this command because the
// folder may not be there yet.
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
    // Asked beforehand so that the message can name the site; addSite itself throws DbError for a
    // taken name.
    if (accounts.siteByName(name)) {
        c.err << "velmora-service: site " << o.positional[0] << " exists already\n";
        return 1;
    }
    Site site = accounts.addSite(name, host, key, o.flags.count("--public") > 0);
    // Prints the host from the returned Site, not the one given: a dynamic key that already has a
    // host keeps it.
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
    // The site and the form of the nickname are settled before a password is asked for. With both
    // wrong, the missing site is the one reported.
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
    // Without a site the member lookup is skipped, so both cases end in the same message below.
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
    // The first argument is the key and the second the host it is to name from now on.
    int sites = Accounts(*c.db).setDynamic(o.positional[0], o.positional[1]);
    c.out << "key " << o.positional[0] << " now names " << o.positional[1] << " (" << sites
          << " site(s))\n";
    return 0;
}

// Writes a self-signed certificate and its key to the two files named. It touches neither the
// --data folder nor the database, hence Needs::Nothing in the table.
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
    // Read back from the file just written. Both files exist by now, so without a fingerprint only
    // its line is left out and the command still counts as done.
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
    // kAnyArguments must be tested first: cast to size_t, -1 would be a huge count that no command
    // line matches.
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
    // `db` lives until the command has returned, and `c.db` points at it only for that time.
    // Commands with other needs must not use `c.db`.
    Database db(Database::FileIn(c.dataDir), true);
    c.db = &db;
    return command->run(c);
}

}  // namespace

std::string NameForService(const std::string& utf8, std::string& problem) {
    std::string cp = Utf8ToCp932(utf8);
    problem.clear();
    // Converting there and back shows whether CP932 can hold the name: a character it lacks does
    // not come back the same. This also rules out an empty name before front() and back() are used
    // below. The 64-byte limit counts CP932 bytes, so 32 two-byte characters just fit.
    if (utf8.empty() || Cp932ToUtf8(cp) != utf8)
        problem = "the name \"" + utf8 + "\" cannot be written in CP932";
    else if (cp.size() > 64)
        problem = "the name is longer than 64 bytes";
    else if (utf8.find_first_of("%,\t\r\n") != std::string::npos ||
             utf8.find("％") != std::string::npos || utf8.find("、") != std::string::npos)
        problem = "a name cannot hold %, ％, , or 、 (they separate addresses)";
    else if (utf8.front() == ' ' || utf8.back() == ' ')
        problem = "a name cannot begin or end with a blank";
    // Runs after the chain above and replaces its message, so a tab is reported as a control
    // character. Bytes of multi-byte UTF-8 characters are 0x80 or higher and are not hit.
    for (unsigned char c : utf8)
        if (c < 0x20 || c == 0x7F) problem = "a name cannot hold control characters";
    return problem.empty() ? cp : std::string();
}

int RunCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
    // Help that was asked for goes to `out` with code 0; an empty command line gets the same text
    // on `err` with code 2.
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
    // Looked at before Run, so "add-site --help" shows the text instead of complaining about a
    // missing argument.
    if (o.flags.count("--help")) {
        out << UsageText();
        return 0;
    }
    const std::string data = o.value("--data").value_or("");
    // Commands may throw, for instance DbError from Accounts; a standard exception becomes a
    // message and exit code 1 here.
    try {
        Call call{o, data, in, out, err};
        return Run(args[0], call);
    } catch (const std::exception& e) {
        err << "velmora-service: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace vm::service
