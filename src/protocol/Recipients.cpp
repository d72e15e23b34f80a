#include "Recipients.h"

#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {
namespace {

// Calls `piece` for every part of `text` between commas, empty ones included.
template <typename F>
void EachCommaPiece(const std::string& text, F piece) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        piece(std::string_view(text).substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

void AtesakiBunri(const std::string& text, std::string& list, bool& found) {
    static const std::string kWideSpace = jp("　");
    static const std::string kIdeographicComma = jp("、");
    static const std::string kWidePercent = jp("％");
    WriteLog(".AtesakiBunri:" + text);
    // ReplaceAll never matches on a trail byte, so the second byte of a
    // two-byte character is never taken for a separator.
    std::string all = text;
    ReplaceAll(all, " ", ",");
    ReplaceAll(all, kWideSpace, ",");
    ReplaceAll(all, kIdeographicComma, ",");
    ReplaceAll(all, kWidePercent, "%");
    list.clear();
    EachCommaPiece(all, [&](std::string_view piece) {
        if (piece.empty()) return;
        if (!list.empty()) list += ',';
        list += piece;
        found = true;
    });
}

void SetFukusuuList(const std::string& text, std::string& list) {
    WriteLog(".SetFukusuuList : " + text);
    EachCommaPiece(text, [&](std::string_view piece) {
        const std::string entry = TrimBytes(piece);
        if (entry.empty()) return;
        if (!list.empty()) list += ',';
        list += entry;
    });
}

std::string WriteInFull(const std::string& list, const std::string& site) {
    std::string out;
    bool first = true;
    EachCommaPiece(list, [&](std::string_view piece) {
        if (!first) out += ',';
        first = false;
        out += piece;
        // '%' is never a trail byte, so a plain search cannot misread a character.
        const bool named = piece.find('%') != std::string_view::npos;
        if (!site.empty() && !TrimBytes(piece).empty() && !named) out.append("%").append(site);
    });
    return out;
}

}  // namespace vm
