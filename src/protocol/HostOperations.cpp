#include "HostOperations.h"

#include <vector>

#include "RequestBody.h"
#include "ServiceAnswer.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {

bool GetDiroreSiteID(const std::string& body, Connection& conn, std::string& msg) {
    WriteLog(".GetDiroreSiteID :" + body);
    std::string toHost;
    std::string toUser;
    std::string dynamic;
    std::string rest = body;
    std::string item;
    std::string name;
    std::string value;
    while (!rest.empty()) {
        GetToken("\t", rest, item);
        SplitFieldLine(item, name, value);
        WriteLog("parm:" + name + " val:" + value);
        if (name == "TOHOST") {
            toHost = value;
        } else if (name == "TOUSER") {
            toUser = value;
        } else if (name == "DYNAMIC") {
            dynamic = value;
        }
    }
    // The values wait in locals until this test, so half an answer, such as TOHOST without TOUSER,
    // cannot mix with the old account.
    if (toHost.empty() || toUser.empty()) {
        msg = texts().setsuzokuError;
        return false;
    }
    conn.host = toHost;
    conn.sysUser = toUser;
    // Assigned even when empty: an old key would otherwise stay and send FetchOperations::ask
    // looking for a host that no longer belongs to this account.
    conn.dynamic = dynamic;
    static const std::string kOk = jp("接続ＯＫ");
    msg = kOk;
    return true;
}

const std::string& PasswordEditMask() {
    static const std::string mask = jp("＊＊＊＊＊");
    return mask;
}

HostOperations::HostOperations(ServiceClient& client, Connection& conn,
                               std::function<void()> saveSettings)
    : client_(client), conn_(conn), saveSettings_(std::move(saveSettings)) {
    client_.setHostMovedHandler(
        [this](const std::string& key, const std::string& host) { SetForDynamic(key, host); });
}

void HostOperations::save() {
    // Calling an empty std::function throws, so a missing callback just means nothing is saved.
    if (saveSettings_) saveSettings_();
}

bool HostOperations::ExecTest(std::string& msg) {
    return CheckAccount(client_, client_.directoryHost(), conn_, msg);
}

bool HostOperations::GetDiroreHost(const std::string& siteName, std::string& msg) {
    return LookUpHost(client_, client_.directoryHost(), siteName, conn_, msg);
}

bool HostOperations::KakuninDiroreID(std::string& msg) {
    return CheckId(client_, conn_, msg);
}

bool HostOperations::CheckAccount(ServiceClient& client, const std::string& directoryHost,
                                  Connection& account, std::string& msg) {
    WriteLog("ExecTest");
    if (!LookUpHost(client, directoryHost, account.siteName, account, msg)) return false;
    return CheckId(client, account, msg);
}

bool HostOperations::LookUpHost(ServiceClient& client, const std::string& directoryHost,
                                const std::string& siteName, Connection& account,
                                std::string& msg) {
    WriteLog("GetDiroreHost");
    const std::vector<std::string> fields = {"COMMAND=GETHOST", "TOSITE=" + siteName};
    std::string body;
    if (!client.SendHTTP("GETHOST", directoryHost, fields, body, msg)) {
        WriteLog("NG:SendHTTP");
        return false;
    }
    WriteLog("OK(SendHTTP)");
    return GetDiroreSiteID(body, account, msg);
}

bool HostOperations::CheckId(ServiceClient& client, const Connection& account, std::string& msg) {
    WriteLog("KakuninDiroreID");
    const std::vector<std::string> fields = {
        "COMMAND=CHECK",
        "FROMSITE=" + account.host,
        "FROMNAME=" + account.nickname,
        "FROMUSER=" + account.sysUser,
        "USERPASS=" + account.curPass,
    };
    std::string body;
    return client.SendHTTP("CHECK", account.host, fields, body, msg);
}

bool HostOperations::GetDynamicHost(const std::string& dynamic, std::string& host,
                                    std::string& msg) {
    return client_.LookUpDynamicHost(dynamic, host, msg);
}

void HostOperations::SetForDynamic(const std::string& key, const std::string& host) {
    WriteLog(".SetForDynamic : " + key + "/" + host);
    // The key comes without its dollar sign, so "abc" matches an account whose dynamic is "$abc";
    // for another key the account's host stays.
    if (conn_.dynamic == "$" + key) conn_.host = host;
    save();
}

HostOperations::CheckOutcome HostOperations::CheckConnection(const std::string& passwordEditText) {
    CheckOutcome out;
    std::string msg;
    out.ok = ExecTest(msg);
    if (out.ok) {
        // The mask means nothing was typed; storing it would overwrite the real password.
        if (passwordEditText != PasswordEditMask()) conn_.curPass = passwordEditText;
        save();
    } else {
        WriteLog("False :" + msg);
    }
    WriteLog("MSG:" + msg);
    out.statusText = TextAfterOkPgm(msg);
    return out;
}

}  // namespace vm
