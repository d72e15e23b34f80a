#pragma once
// The account's connection state. The main window shows it in its edits and
// labels (EdSiteName, EdNickname, LabelHost, LabelSysUser, LabelDynamic,
// CkNokosu); the service operations read and update it here.
#include <string>

namespace vm {

struct Connection {
    std::string siteName;  // EdSiteName
    std::string nickname;  // EdNickname
    std::string curPass;   // the password sent as USERPASS; never logged
    std::string host;      // LabelHost: the host serving the account
    std::string sysUser;   // LabelSysUser: the user's system user id there
    std::string dynamic;   // LabelDynamic: "$" and the dynamic-host key, or empty
    bool nokosu = false;   // CkNokosu: leave fetched messages on the service
    // EdDirectoryHost: the directory server a copy of the account asks for a
    // moved host (a job's request never reads the window); empty: the client's.
    std::string directoryHost;
};

}  // namespace vm
