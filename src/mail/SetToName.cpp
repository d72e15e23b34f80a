#include "SetToName.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <vector>

#include "core/Dbcs.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"

namespace vm {

void SetToName(const std::string& first, const std::string& second, std::string& merged) {
    static const std::string kIdeographicComma = jp("、");
    WriteLog(".SetToName :" + first + "," + second);
    std::string all = first + "," + second;
    ReplaceAll(all, kWidePercent, "%");
    ReplaceAll(all, kIdeographicComma, ",");

    // The collator orders; only a plain case fold decides that two entries
    // are one address. A locale collator ignoring case also equates hiragana
    // and katakana and full and half width, which name different members.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto compare = [&](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order : QString::compare(a, b, Qt::CaseInsensitive);
    };
    struct Entry {
        QString key;
        std::string text;
    };
    std::vector<Entry> sorted;
    while (!all.empty()) {
        std::string entry;
        GetToken(",", all, entry);
        if (entry.empty()) continue;
        QString key = FromCp932(entry);
        auto at = std::lower_bound(
            sorted.begin(), sorted.end(), key,
            [&](const Entry& e, const QString& k) { return compare(e.key, k) < 0; });
        if (at != sorted.end() && compare(at->key, key) == 0) continue;
        sorted.insert(at, Entry{std::move(key), std::move(entry)});
    }
    merged.clear();
    for (const Entry& e : sorted) {
        if (!merged.empty()) merged += ',';
        merged += e.text;
    }
}

}  // namespace vm
