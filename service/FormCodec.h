#pragma once
// Decoding of what clients send: form bodies, multipart text values, the
// attachment download query, and attachment names. Values stay CP932 bytes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vm::service {

// The ordered NAME=value fields of one request. The first field of a name wins.
class FormFields {
  public:
    void add(std::string name, std::string value);
    bool has(std::string_view name) const;
    // Empty when absent.
    const std::string& get(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// Input: any bytes. "%XX" (either case of hex) becomes the byte; with
// plusIsSpace a "+" becomes a blank; a "%" not followed by two hex digits is kept.
std::string PercentDecode(std::string_view s, bool plusIsSpace);

// Input: an application/x-www-form-urlencoded body, NAME=value joined by "&".
// Names and values are percent-decoded with "+" as blank; a piece without "="
// is a name with an empty value; empty pieces are skipped.
FormFields DecodeUrlForm(std::string_view body);

// Input: the raw request target of an attachment download, such as
// "/bn/WbTenpu.exe?FILE=a&b.txt&TOUSER=u&TONO=3". FILE is everything between
// "FILE=" and the last "&TOUSER=", since clients do not escape "&" or blanks in
// it; TOUSER and TONO end at the next "&". All three are returned undecoded.
struct TenpuQuery {
    std::string file;
    std::string toUser;
    std::string toNo;
};
std::optional<TenpuQuery> ParseTenpuQuery(std::string_view target);

// Input: a CP932 file name as a client sends it, possibly a full path with "\",
// "/" or ":" (never split inside a two-byte character). Returns the name part,
// with control bytes and "," (the separator of attachment lists) made "_";
// empty, "." and ".." become "file".
std::string AttachmentName(std::string_view clientPath);

// Input: CP932 text. Replaces each full-width percent sign with "%".
std::string WidePercentToAscii(std::string_view s);

}  // namespace vm::service
