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

}  // namespace vm
