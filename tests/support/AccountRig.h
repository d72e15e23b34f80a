#pragma once
// One account (太郎 of site1 on old.example, system user u7, password pw) with
// a recording transport behind its request client, its host operations
// (counting the settings saves) and an empty master table, for testing the
// service operations without a network.
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "protocol/Connection.h"
#include "protocol/HostOperations.h"
#include "protocol/ServiceClient.h"
#include "store/MasterStore.h"
#include "support/Bytes.h"
#include "support/RecordingTransport.h"

namespace vmtest {

struct AccountRig {
    QTemporaryDir dir;
    RecordingTransport transport;
    std::vector<std::string> tenpu;
    vm::ServiceClient client{transport, tenpu};
    vm::Connection conn;
    int saves = 0;
    vm::HostOperations hosts{client, conn, [this] { ++saves; }};
    vm::MasterStore store{dir.path().toStdString()};

    AccountRig() {
        client.setDirectoryHost("dir.example");
        conn.siteName = "site1";
        conn.nickname = sj("太郎");
        conn.curPass = "pw";
        conn.host = "old.example";
        conn.sysUser = "u7";
    }
};

}  // namespace vmtest
