/*
 * Builds a synthetic mail table in memory as tab-separated lines, so that benchmarks load, save
 * and search the same bytes on each run. One seeded generator drives the choice of words, lengths,
 * folders and optional fields, while numbers, names and stamps follow from the record index alone.
 * Each record draws from that generator in turn, so adding or moving a draw changes the text of
 * all that follows.
 */
#include "MasterDatGenerator.h"

#include <array>
#include <ctime>
#include <random>
#include <vector>

#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterTable.h"

namespace vm::bench {
namespace {

// Converted once, on first use, so the lengths measured in Phrase are those of the stored
// encoding, not of UTF-8.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = [] {
        const char* utf8[] = {
            "お世話になっております",
            "先日の件",
            "ご確認ください",
            "打ち合わせ",
            "資料",
            "来週の予定",
            "よろしくお願いします",
            "ありがとうございました",
            "会議室",
            "見積書",
            "納品",
            "請求書",
            "ご連絡",
            "変更点",
            "新しい",
            "東京",
            "大阪",
            "本日",
            "明日",
            "午後",
            "午前中",
            "表示",
            "ソフト",
            "メール",
            "添付ファイル",
            "確認事項",
            "お問い合わせ",
            "ご案内",
            "申し訳ございません",
            "至急",
            "返信",
            "担当者",
            "お客様",
            "案件",
            "進捗",
            "報告",
            "例の件について",
            "写真",
            "旅行",
            "誕生日",
            "おめでとう",
            "元気ですか",
            "久しぶり",
            "ところで",
            "。",
            "、",
            "！",
        };
        std::vector<std::string> w;
        for (const char* s : utf8) w.push_back(jp(s));
        return w;
    }();
    return words;
}

// Adds whole words until minBytes is reached, so the result may run over by part of a word or a
// break but never cuts a double-byte character. With breaks false, the short circuit also skips
// the second draw.
std::string Phrase(std::mt19937& rng, size_t minBytes, bool breaks) {
    const auto& words = Words();
    std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> breakEvery(0, 9);
    std::string s;
    while (s.size() < minBytes) {
        s += words[pick(rng)];
        if (breaks && breakEvery(rng) == 0) s += "\x0C\x0B";  // escaped CR LF
    }
    return s;
}

}  // namespace

std::string StampFor(long n) {
    // n = 1 gives 2010/01/01 02:11:59, 7,919 seconds after n = 0.
    std::time_t t = 1262304000 + n * 7919;  // 2010 onwards, a few hours apart
    std::tm tm{};
    // UTC keeps the stamps independent of the machine's time zone, and no clock change can repeat
    // one.
    gmtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string GenerateMasterDat(int records, unsigned seed) {
    // Another seed changes texts and folders, but record i keeps its sender and stamp.
    std::mt19937 rng(seed);
    const auto& folders = texts().folderNames;
    // Mostly read mail, some inbox, sent and important; a few drafts.
    const std::array<FolderId, 20> folderOf = {
        kRead, kRead,  kRead,  kRead, kRead, kRead, kRead, kRead,      kRead,      kRead,
        kRead, kInbox, kInbox, kSent, kSent, kSent, kSent, kImportant, kImportant, kDraft};
    const std::array<const char*, 8> nicks = {"taro", "hanako", "suzuki", "yamada",
                                              "kato", "sato",   "itoh",   "kimura"};
    const std::string kankei = jp("知人"), shubetsu = jp("一般連絡");
    std::uniform_int_distribution<int> d20(0, 19), bodyLen(150, 450), titleLen(12, 40);
    auto numbered = [](const char* prefix, long n, const char* suffix = "") {
        std::string s(prefix);
        s.append(std::to_string(n)).append(suffix);
        return s;
    };
    std::string out;
    // An estimate that spares regrowth; longer output still fits, as the string grows.
    out.reserve(static_cast<size_t>(records) * 700);
    for (int i = 0; i < records; ++i) {
        const std::string nick = nicks[i % nicks.size()];
        const int folder = folderOf[d20(rng)];
        const std::string stamp = StampFor(i);
        // Order is the file's column order. For i = 51 the record number is made from 52, the site
        // is site1 and the host host2.example.jp.
        const std::string fields[23] = {
            FormatRecNo(i + 1),
            numbered("me%site", i % 50),
            Phrase(rng, titleLen(rng), false),
            Phrase(rng, bodyLen(rng), d20(rng) < 6),
            stamp,
            std::to_string(100000 + i),
            nick,
            "",
            folder == 1 ? texts().midoku : StampFor(i + 1),
            stamp,
            numbered("site", i % 50),
            numbered("host", i % 7, ".example.jp"),
            folders[folder],
            numbered("u", 5000 + i % 300),
            d20(rng) < 3 ? std::string(nick).append("%site1,me%site2") : "",
            "u42",
            kankei,
            shubetsu,
            "",
            d20(rng) == 0 ? "photo.jpg" : "",
            "",
            "",
            "",
        };
        // Empty fields keep their tabs, so each line has 22 of them.
        for (int f = 0; f < 23; ++f) {
            if (f) out.push_back('\t');
            out += fields[f];
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace vm::bench
