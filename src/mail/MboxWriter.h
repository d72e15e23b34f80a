#pragma once
// Writes messages of the store as an mbox file (mboxrd) of standard messages
// another mail client can import: UTF-8, the headers From, To, Date, Subject
// (RFC 2047 where it is not plain ASCII) and Message-ID, the body as
// text/plain, and the downloaded attachments as base64 MIME parts.
//
// A member's address nickname%site is no mail address; it is written as the
// local part of one in the reserved domain "velmora.invalid" (bytes a local
// part cannot hold as "=" and two hex digits), with the address itself as
// the display name where it is not plain ASCII. Message-ID is made of the
// message's stamp (FromDate) and that sender, so exporting a message twice
// gives it the same id. A body line that reads ">*From " gets one more ">"
// (mboxrd), so no line of a message is taken for the start of the next.
#include <QSaveFile>
#include <QString>
#include <string>
#include <vector>

#include "core/Record.h"

namespace vm {

class MboxWriter {
  public:
    struct Attachment {
        std::string name;  // UTF-8, as the message names it
        std::string path;  // UTF-8, the file holding it
    };

    // The file is written whole beside `path` and takes its place at commit():
    // a failed export leaves what was there.
    explicit MboxWriter(const QString& path);

    // Appends the record (CP932 slots) with these attachments. False, with
    // "Cannot Read : " and the path of an attachment (or "Cannot Write : "
    // and the file) in `msg`, when it could not: the export is then to stop.
    bool add(RecordView rec, const std::vector<Attachment>& files, std::string& msg);
    // Puts the file in place; false with "Cannot Write : " and the path.
    bool commit(std::string& msg);

    // The parts, for the tests of their forms (UTF-8 in and out).
    static std::string MailAddress(const std::string& address);
    static std::string EncodedWords(const std::string& text);

  private:
    bool write(const std::string& bytes);
    bool writeBase64File(const std::string& path);
    QSaveFile file_;
    bool ok_ = true;
};

}  // namespace vm
