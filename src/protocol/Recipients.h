#pragma once
// The recipient field of a new message turned into the address lists the
// record and the SENDWIN request carry (CP932, comma-separated).
#include <string>

namespace vm {

// Input: the recipient field as typed. Blanks, full-width blanks and "、"
// separate addresses like ","; "％" becomes "%". Output: the non-empty pieces
// joined by single commas, in the order typed, repeats kept. `found` becomes
// true when at least one address came out; it is never set to false.
void AtesakiBunri(const std::string& text, std::string& list, bool& found);

// Appends the comma-separated entries of `text`, trimmed of blanks and
// control bytes, to `list` ("," between); empty entries add nothing.
void SetFukusuuList(const std::string& text, std::string& list);

// Input: a comma-separated address list (CP932) and the site a nickname
// written without a site stands for. Output: the same entries in the same
// order, each bare nickname written in full ("nickname%site"); an entry that
// names its site ("%"; "％" is to be normalised first, as AtesakiBunri and
// SetToName do) and an empty entry stay as they are, and an
// empty `site` changes nothing. The service resolves a bare nickname on the
// sender's site, so a list read from another member's message must be
// written in full before it is sent from here.
std::string WriteInFull(const std::string& list, const std::string& site);

}  // namespace vm
