#pragma once
// A message body as the viewer shows it. The editor lays out each line (each
// block) whole, so a body of megabytes without a line break would hold the
// window for seconds; a line longer than kShownLineChars is shown cut into
// lines of that length. Such a body is shown, not editable: its lines are not
// the ones stored.
#include <QString>
#include <string_view>

namespace vm {

inline constexpr qsizetype kShownLineChars = 2000;

// Input: the body (CP932, CR LF line breaks, no escapes). Output: the text
// for the editor (LF line breaks), and `cut` true when a line was cut.
QString ShownBody(std::string_view honbunCp932, bool& cut);

}  // namespace vm
