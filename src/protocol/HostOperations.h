#pragma once
// Host resolution and the account check: which host serves the site (asked of
// the directory server), the account check on that host, and the current
// address of a host with a changing address.
#include <functional>
#include <string>

#include "Connection.h"
#include "ServiceClient.h"

namespace vm {

// Reads a GETHOST answer body: tab-separated NAME=value items in any order,
// the last of a name winning; only TOHOST, TOUSER and DYNAMIC (exact case)
// count, values verbatim. With TOHOST and TOUSER both non-empty the three
// go into `conn` (DYNAMIC empty when absent) and msg := "接続ＯＫ"; otherwise
// msg := "接続エラー" and `conn` is untouched.
bool GetDiroreSiteID(const std::string& body, Connection& conn, std::string& msg);

// The mask the password edit shows instead of the stored password.
const std::string& PasswordEditMask();

class HostOperations {
  public:
    // `saveSettings` writes the connection settings (the main window's
    // SaveConnectionSettings); it is called after a successful check and by
    // every SetForDynamic. Every host the client's lookups find goes through
    // SetForDynamic.
    HostOperations(ServiceClient& client, Connection& conn, std::function<void()> saveSettings);

    // Host lookup for conn.siteName, then the account check.
    bool ExecTest(std::string& msg);
    bool GetDiroreHost(const std::string& siteName, std::string& msg);
    bool KakuninDiroreID(std::string& msg);
    // `dynamic` is "$" and a key; on success `host` holds the current host,
    // and SetForDynamic has moved the account (ServiceClient::LookUpDynamicHost).
    bool GetDynamicHost(const std::string& dynamic, std::string& host, std::string& msg);
    void SetForDynamic(const std::string& key, const std::string& host);

    struct CheckOutcome {
        bool ok = false;
        std::string statusText;  // for the status bar
    };
    // ExecTest on `account` alone, a job's copy, with the directory host
    // given: the lookup fills its host, system user id and dynamic host, then
    // CHECK. Nothing is saved; the caller applies what it found.
    static bool CheckAccount(ServiceClient& client, const std::string& directoryHost,
                             Connection& account, std::string& msg);

    // The "接続確認" button without its widgets. `passwordEditText` is what
    // the password edit holds: a newly typed password, or the mask. Afterwards
    // the caller puts the mask back into the edit.
    CheckOutcome CheckConnection(const std::string& passwordEditText);

  private:
    static bool LookUpHost(ServiceClient& client, const std::string& directoryHost,
                           const std::string& siteName, Connection& account, std::string& msg);
    static bool CheckId(ServiceClient& client, const Connection& account, std::string& msg);
    void save();

    ServiceClient& client_;
    Connection& conn_;
    std::function<void()> saveSettings_;
};

}  // namespace vm
