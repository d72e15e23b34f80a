/*
 * Builds the one shared set of CP932 texts on the first call of texts() and hands every later
 * caller the same constant object.
 */
#include "Texts.h"

namespace vm {

const Texts& texts() {
    // Initialising a local static runs once even when threads race here: the others wait until the
    // lambda has returned.
    static const Texts t = [] {
        Texts x;
        // Sized from folderNames, so a ninth name fails to compile, but a name too few leaves a
        // null pointer for jp. The order is the table's folder order.
        const char* folders[std::tuple_size_v<decltype(x.folderNames)>] = {
            "メッセージ", "受信箱", "既読", "送信箱", "草稿", "重要", "削除済み", "送信待ち"};
        for (size_t i = 0; i < x.folderNames.size(); ++i) x.folderNames[i] = jp(folders[i]);
        x.midoku = jp("(未読)");
        x.misoushin = jp("(未送信)");
        x.hostMisettei = jp("HOST未設定");
        x.setsuzokuError = jp("接続エラー");
        x.tsuushinChuushi = jp("通信を中止しました");
        x.okPgm = "OK(PGM)";
        x.waitCaption = jp("実行中　しばらくお待ちください");
        x.notTls = jp(" と暗号化した接続 (TLS) ができません。暗号化なしでは接続しません");
        x.untrusted =
            jp(" の証明書はこの機械が信頼していません (公開鍵 %s)。"
               "受信か接続確認を手で行い、鍵を管理者に確かめてから信頼してください");
        // The pinned key fills the first %s, the presented key the second; swapping them would
        // reverse the warning.
        x.keyChanged =
            jp(" の鍵が固定した鍵と違うため接続しませんでした (固定した鍵 %s 、示された鍵 %s)。"
               "なりすましの恐れがあります。管理者に確かめてください");
        x.angouKenshou = jp("暗号化: 検証済み");
        x.angouKotei = jp("暗号化: 固定した鍵");
        x.angouNashi = jp("暗号化: なし");
        x.angouNashiWarn = jp("暗号化なし");
        x.masterNone = jp("マスター該当無し");
        x.cannotRead = "Cannot Read : ";
        x.cannotWrite = "Cannot Write : ";
        x.yomikomiKanryo = jp("読込完了 :%d 件");
        x.hozonKanryo = jp("保存完了 :%d 件");
        x.sakujoKanryo = jp("削除完了 :%d 件");
        x.sakujoShippai = jp("削除失敗");
        x.shutokuzumi = jp("取得済み ");
        x.tableFull = jp("メッセージ件数が上限(32767件)に達したため追加できません");
        x.recordTooLong = jp("メッセージが長すぎるため記録できません (1 件の記録は 2 GB 未満)");
        x.kensuu = jp("%d 件");
        return x;
    }();
    return t;
}

}  // namespace vm
