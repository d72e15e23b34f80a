/*
 * Keeps two code-to-text tables, each built at its first call and then shared by reference. Their
 * order matters: the compose window fills its boxes from them and preselects entries by index.
 */
#include "CodeTables.h"

#include "Texts.h"

namespace vm {

const std::array<CodePair, 6>& KankeiTable() {
    static const std::array<CodePair, 6> table = {{
        {"0", jp("本人")},
        {"1", jp("家族")},
        {"2", jp("知人")},
        {"3", jp("ネット上の知り合い")},
        {"4", jp("取引先(法人)")},
        {"9", jp("面識無し")},
    }};
    return table;
}

const std::array<CodePair, 7>& ShubetsuTable() {
    static const std::array<CodePair, 7> table = {{
        {"A", jp("挨拶")},
        {"B", jp("一般連絡")},
        {"C", jp("緊急連絡")},
        {"J", jp("確認事項")},
        {"K", jp("問合せ")},
        {"L", jp("案内・広告")},
        {"X", jp("その他")},
    }};
    return table;
}

}  // namespace vm
