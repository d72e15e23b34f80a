#pragma once
// The columns of the message list, apart from the model, so the plain sort
// routines (ListOrder.h) name them too.

namespace vm {

// The columns of the message list, in order.
enum ListColumn : int {
    kColFrom,       // 送信者
    kColTitle,      // 表題
    kColSent,       // 送信日
    kColConfirmed,  // 確認日
    kColBody,       // 本文: the first characters of the body
    kColTo,         // 送信先
    kColKankei,     // 関係
    kColShubetsu,   // 種別
    kColIndex,      // Index: the record's row number
    kColFolder,     // Folder
};

}  // namespace vm
