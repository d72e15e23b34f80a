/*
 * Asks the service for an account's site list and replaces the caller's list only when the answer
 * is accepted.
 */
#include "SiteList.h"

#include <vector>

#include "core/Log.h"
#include "core/Texts.h"

namespace vm {

bool SiteIchiran(ServiceClient& client, const Connection& conn, std::string& list,
                 std::string& msg) {
    static const std::string kDone = jp("取得完了");
    WriteLog("SiteIchiran");
    const std::vector<std::string> fields = {
        "COMMAND=SITELIST",
        "FROMSITE=" + conn.siteName,
        "FROMNAME=" + conn.nickname,
        "USERPASS=" + conn.curPass,
    };
    std::string body;
    // "GETHOST" only steers the client, here towards the popup; the service reads SITELIST from
    // the fields. On failure msg keeps SendHTTP's status.
    if (!client.SendHTTP("GETHOST", conn.host, fields, body, msg)) return false;
    list = std::move(body);
    msg = kDone;
    return true;
}

}  // namespace vm
