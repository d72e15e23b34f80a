#pragma once
// The system's own Japanese texts, as CP932 bytes. Source files are UTF-8, so
// each text is converted once, on first use.
#include <array>
#include <string>
#include <string_view>

#include "Cp932.h"

namespace vm {

struct Texts {
    // Folder names in table order (FolderId in store/MasterTable.h):
    // メッセージ 受信箱 既読 送信箱 草稿 重要 削除済み 送信待ち
    std::array<std::string, 8> folderNames;
    std::string midoku;           // (未読)
    std::string misoushin;        // (未送信)
    std::string hostMisettei;     // HOST未設定
    std::string setsuzokuError;   // 接続エラー
    std::string tsuushinChuushi;  // 通信を中止しました (the user stopped the request)
    std::string okPgm;            // OK(PGM)
    std::string waitCaption;  // 実行中　しばらくお待ちください (the wait popup's caption)
    // The connection's protection (TLS), after "接続エラー : <host>" or on the 設定 tab
    std::string notTls;          // the host does not speak TLS
    std::string untrusted;       // %s: the presented key's fingerprint
    std::string keyChanged;      // %s %s: the pinned key, the presented key
    std::string angouKenshou;    // 暗号化: 検証済み
    std::string angouKotei;      // 暗号化: 固定した鍵
    std::string angouNashi;      // 暗号化: なし
    std::string angouNashiWarn;  // 暗号化なし (plain HTTP to another machine)
    // Store
    std::string masterNone;      // マスター該当無し
    std::string cannotRead;      // Cannot Read : (ASCII)
    std::string cannotWrite;     // Cannot Write : (ASCII)
    std::string yomikomiKanryo;  // 読込完了 :%d 件
    std::string hozonKanryo;     // 保存完了 :%d 件
    std::string sakujoKanryo;    // 削除完了 :%d 件
    std::string sakujoShippai;   // 削除失敗
    std::string shutokuzumi;     // 取得済み (with the trailing space)
    std::string tableFull;       // refusal when the table is full
    std::string recordTooLong;   // refusal of a record whose line no load could take
    std::string kensuu;          // %d 件
};

const Texts& texts();

// True when the bytes are the same. Inline and byte by byte: folder names and
// stamps are a few bytes, and they are compared for every row of a table,
// where a library call costs more than the bytes.
inline bool SameShortText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Converts a UTF-8 literal to CP932; keep the result, so it happens once per
// call site:   static const std::string s = vm::jp("受信箱");
inline std::string jp(const char* utf8) {
    return Utf8ToCp932(utf8);
}

}  // namespace vm
