#include "MboxWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <cstdio>

#include "ForwardText.h"
#include "SetToName.h"
#include "core/Cp932.h"
#include "core/TextRoutines.h"

namespace vm {
namespace {

constexpr const char* kDomain = "velmora.invalid";

std::string Utf8(std::string_view cp932) {
    return Cp932ToUtf8(cp932);
}

bool PlainAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// RFC 5322 atext, which a dot-atom local part holds as it is.
bool Atext(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (char a : std::string_view("!#$%&'*+-/=?^_`{|}~"))
        if (c == static_cast<unsigned char>(a)) return true;
    return false;
}

// Every entry of a comma-separated list (UTF-8), each written in full with
// the sender's site where it names a member without one.
std::vector<std::string> Entries(const std::string& list, const std::string& site) {
    std::vector<std::string> out;
    std::string rest = list;
    while (!rest.empty()) {
        std::string e;
        GetToken(",", rest, e);
        e = TrimBytes(e);
        if (e.empty()) continue;
        if (e.find('%') == std::string::npos && !site.empty()) e += "%" + site;
        out.push_back(e);
    }
    return out;
}

QDateTime StampTime(std::string_view fromDate) {
    return QDateTime::fromString(QString::fromLatin1(fromDate.data(), qsizetype(fromDate.size())),
                                 QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// "Sun, 01 Mar 2026 10:00:00 +0900", in English whatever the user's locale.
std::string Rfc5322Date(const QDateTime& t) {
    const int offset = t.offsetFromUtc() / 60;
    char zone[16];  // "+0900"; room for any int so the compiler sees no cut
    std::snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    return QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toStdString() +
           zone;
}

// The date of the "From " line that opens each message: "Sun Mar  1 10:00:00 2026".
std::string AsctimeDate(const QDateTime& t) {
    if (!t.isValid()) return "Thu Jan  1 00:00:00 1970";
    char day[4];
    std::snprintf(day, sizeof day, "%2d", t.date().day());
    const QLocale c = QLocale::c();
    return c.toString(t, QStringLiteral("ddd MMM ")).toStdString() + day +
           c.toString(t, QStringLiteral(" HH:mm:ss yyyy")).toStdString();
}

// The local part of the address alone.
std::string LocalPart(const std::string& address) {
    std::string local;
    for (unsigned char c : address) {
        if (Atext(c) && c != '=') {
            local += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", c);
            local += hex;
        }
    }
    return local.empty() ? std::string("unknown") : local;
}

// The body's lines with LF ends, each ">*From " line given one more ">".
std::string MboxrdBody(const std::string& text) {
    std::string out;
    size_t at = 0;
    // A body ending in a line break has no empty line after it.
    while (at < text.size() || at == 0) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t quotes = line.find_first_not_of('>');
        if (quotes != std::string_view::npos && line.substr(quotes).substr(0, 5) == "From ")
            out += '>';
        out.append(line);
        out += '\n';
        at = end + 1;
    }
    return out;
}

// RFC 2231 form of a parameter: ASCII as a quoted string, else name*=UTF-8''%XX...
std::string Parameter(const char* name, const std::string& value) {
    if (PlainAscii(value) && value.find('"') == std::string::npos &&
        value.find('\\') == std::string::npos)
        return std::string(name) + "=\"" + value + "\"";
    std::string out = std::string(name) + "*=UTF-8''";
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

std::string MboxWriter::MailAddress(const std::string& address) {
    const std::string addr = LocalPart(address) + "@" + kDomain;
    if (PlainAscii(address) && LocalPart(address) == address) return addr;
    return EncodedWords(address) + " <" + addr + ">";
}

std::string MboxWriter::EncodedWords(const std::string& text) {
    if (PlainAscii(text)) return text;
    // At most 39 bytes a word: 52 in base64, 64 with its frame, so even the
    // first line with "Subject: " stays within 78 characters (RFC 2047 allows
    // a word 75); cut between characters so each word decodes on its own.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.size(), at + 39);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        const QByteArray piece(text.data() + at, qsizetype(end - at));
        if (!out.empty()) out += "\n ";
        out += "=?UTF-8?B?" + piece.toBase64().toStdString() + "?=";
        at = end;
    }
    return out;
}

MboxWriter::MboxWriter(const QString& path) : file_(path) {
    ok_ = file_.open(QIODevice::WriteOnly);
}

bool MboxWriter::write(const std::string& bytes) {
    ok_ = ok_ && file_.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    return ok_;
}

bool MboxWriter::writeBase64File(const std::string& path) {
    QFile in(QString::fromStdString(path));
    if (!in.open(QIODevice::ReadOnly)) return false;
    // 57 bytes make one line of 76 characters; read a whole number of lines.
    constexpr qint64 kChunk = 57 * 1024;
    for (;;) {
        const QByteArray block = in.read(kChunk);
        if (block.isEmpty()) return in.atEnd();
        const QByteArray b64 = block.toBase64();
        std::string lines;
        for (qsizetype i = 0; i < b64.size(); i += 76)
            lines.append(b64.constData() + i, size_t(std::min<qsizetype>(76, b64.size() - i)))
                .append("\n");
        if (!write(lines)) return true;  // the write's failure is told by add()
    }
}

bool MboxWriter::add(RecordView rec, const std::vector<Attachment>& files, std::string& msg) {
    const std::string site = Utf8(rec[slot::FromSite]);
    const std::string from = Utf8(SenderAddress(rec));
    std::string toList;
    SetToName(std::string(rec[slot::ToName]), std::string(rec[slot::ToList]), toList);
    std::string to;
    for (const std::string& e : Entries(Utf8(toList), site))
        to += (to.empty() ? "" : ",\n ") + MailAddress(e);
    const QDateTime when = StampTime(rec[slot::FromDate]);
    std::string stamp;
    for (char c : rec[slot::FromDate])
        if (c >= '0' && c <= '9') stamp += c;
    const std::string body = Utf8(UnescapeField(rec[slot::Honbun]));

    std::string head = "From " + LocalPart(from) + "@" + kDomain + " " + AsctimeDate(when) + "\n";
    head += "From: " + MailAddress(from) + "\n";
    head += "To: " + (to.empty() ? std::string("undisclosed-recipients:;") : to) + "\n";
    if (when.isValid()) head += "Date: " + Rfc5322Date(when) + "\n";
    head += "Subject: " + EncodedWords(Utf8(rec[slot::Title])) + "\n";
    head += "Message-ID: <" + (stamp.empty() ? std::string("0") : stamp) + "." + LocalPart(from) +
            "@" + kDomain + ">\n";
    head += "MIME-Version: 1.0\n";
    const std::string text = MboxrdBody(body);
    const std::string textHead =
        "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
    if (files.empty()) {
        write(head + textHead + "\n" + text + "\n");
    } else {
        // A boundary no line of the body holds.
        std::string boundary = "velmora-part-" + stamp;
        while (body.find(boundary) != std::string::npos) boundary += "x";
        write(head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n");
        write("--" + boundary + "\n" + textHead + "\n" + text);
        for (const Attachment& a : files) {
            write("--" + boundary + "\nContent-Type: application/octet-stream; " +
                  Parameter("name", a.name) + "\nContent-Disposition: attachment; " +
                  Parameter("filename", a.name) + "\nContent-Transfer-Encoding: base64\n\n");
            if (!writeBase64File(a.path)) {
                msg = "Cannot Read : " + Utf8ToCp932(a.path);
                file_.cancelWriting();
                return ok_ = false;
            }
        }
        write("--" + boundary + "--\n\n");
    }
    if (!ok_) {
        msg = "Cannot Write : " + Utf8ToCp932(file_.fileName().toStdString());
        file_.cancelWriting();
    }
    return ok_;
}

bool MboxWriter::commit(std::string& msg) {
    if (ok_ && file_.commit()) return true;
    msg = "Cannot Write : " + Utf8ToCp932(file_.fileName().toStdString());
    return false;
}

}  // namespace vm
