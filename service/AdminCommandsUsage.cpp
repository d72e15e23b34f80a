// The text of velmora-service --help.
#include "AdminCommands.h"

namespace vm::service {

// Builds the complete help text of the command line and returns it as one string. It takes no
// input and reads no settings, so the defaults it quotes are plain words: whoever changes a
// default, an option or a limit elsewhere has to change the matching passage here as well. The
// text runs from the general rules (--data, character sets) through one entry per command to
// serve, whose options come first as a synopsis and then as groups of limits: sizes, mailbox ages,
// connections, claim reports, passwords, confirmations and the log.
std::string UsageText() {
    // A raw literal keeps line breaks, quotes and backslashes as typed, so the printf example
    // shows its \n as two characters and "$PW" needs no escaping. Anything put between the
    // delimiters is printed, a comment included, and a closing parenthesis directly followed by a
    // double quote would end the text early. Sizes are given in bytes: 33554432 is 32 MiB for one
    // request body and 268435456 is 256 MiB for all together, room for about eight of the largest.
    // The sign-in delays double as 1, 2, 4, 8, 16 and stay at 16, the default cap.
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
