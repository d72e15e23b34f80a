#pragma once
// The two fixed vocabularies a message carries: its relationship (KANKEI) and
// its kind (SHUBETSU). Records and requests hold the text, never the code.
#include <array>
#include <string>

namespace vm {

struct CodePair {
    std::string code;
    std::string text;  // CP932
};

// 本人 家族 知人 ネット上の知り合い 取引先(法人) 面識無し
const std::array<CodePair, 6>& KankeiTable();
// 挨拶 一般連絡 緊急連絡 確認事項 問合せ 案内・広告 その他
const std::array<CodePair, 7>& ShubetsuTable();

}  // namespace vm
