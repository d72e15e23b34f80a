#include "ClaimOperations.h"

#include "ServiceAddress.h"
#include "ServiceAnswer.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {

std::vector<std::string> ClaimFields(RecordView rec, const ClaimMarks& marks) {
    static const std::string kKankeiFusei = jp("関係不正");
    static const std::string kShubetsuFusei = jp("種別不正");
    const std::string claim = (marks.kankei ? kKankeiFusei : std::string()) + "\t" +
                              (marks.shubetsu ? kShubetsuFusei : std::string());
    return {
        "COMMAND=CLAIM",
        "TOLIST=" + std::string(rec[slot::ToList]),
        "TOUSER=" + std::string(rec[slot::ToUser]),
        "TONAME=" + std::string(rec[slot::ToName]),
        "FROMSITE=" + std::string(rec[slot::FromSite]),
        "FROMNAME=" + std::string(rec[slot::FromName]),
        "FROMDATE=" + std::string(rec[slot::Soushinbi]),
        "TITLE=" + std::string(rec[slot::Title]),
        "HONBUN=" + std::string(rec[slot::Honbun]),
        "KANKEI=" + std::string(rec[slot::Kankei]),
        "SHUBETSU=" + std::string(rec[slot::Shubetsu]),
        "CLAIM=" + claim,
        "COMMENT=" + marks.comment,
    };
}

const std::string& ClaimRefusedText() {
    static const std::string text = jp("報告は受け付けられませんでした");
    return text;
}

const std::string& ClaimErrorText() {
    static const std::string text = jp("報告エラー");
    return text;
}

bool ClaimReport(ServiceClient& client, RecordView rec, const ClaimMarks& marks, std::string& msg) {
    return ClaimReport(client, ClaimFields(rec, marks), msg);
}

bool ClaimReport(ServiceClient& client, const std::vector<std::string>& fields, std::string& msg) {
    static const std::string kDone = jp("報告完了");

    WriteLog("ClaimReport");
    const std::string host = client.directoryHost();
    WaitIndicator* wait = client.waitIndicator();
    HttpResult answer;
    try {
        HttpPost post;
        post.url = client.url(host, kWbClaim);
        WriteLog("url:" + post.url);
        if (wait) wait->showWait(texts().waitCaption);
        post.fields = fields;
        // A directory host that is not a plain host name would send the
        // report to another server or path; it counts as unreachable.
        if (IsPlainHost(host)) answer = client.transport().post(post);
    } catch (...) {
        answer.ok = false;
    }
    try {
        if (wait) wait->closeWait();
    } catch (...) {
    }
    if (!answer.ok) {
        msg = ClaimErrorText();
        WriteLog(msg);
        return false;
    }
    WriteLog(answer.bytes);
    // Only the very first characters count: "OK(PGM)" later in the answer,
    // as in the status text of other commands, is no acceptance.
    if (answer.bytes.compare(0, texts().okPgm.size(), texts().okPgm) == 0) {
        msg = kDone;
        return true;
    }
    // The service's own reason follows the fixed text: the user learns why.
    msg = ClaimRefusedText();
    // It is the status text after the tab of the first line, as in every
    // answer of the service.
    const std::string first = answer.bytes.substr(0, answer.bytes.find_first_of("\r\n"));
    const size_t tab = first.find('\t');
    const std::string reason =
        tab == std::string::npos ? std::string() : TrimBytes(TextAfterOkPgm(first.substr(tab + 1)));
    if (!reason.empty()) msg += " : " + reason;
    return false;
}

}  // namespace vm
