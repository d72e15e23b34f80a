#pragma once
// One account's client without a window: its start folder, a transport the
// rig owns, the request client over it, the connection and its host
// operations (counting the settings saves). AccountRig puts a recording
// transport and an empty master table behind it, for testing the service
// operations without a network; ServiceAccount (ServiceAccount.h) the real
// transport, against a service on loopback.
#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "protocol/Connection.h"
#include "protocol/HostOperations.h"
#include "protocol/ServiceClient.h"
#include "store/MasterStore.h"
#include "support/ByteLists.h"
#include "support/Bytes.h"
#include "support/RecordingTransport.h"

namespace vmtest {

template <typename Transport>
struct AccountOn {
    QTemporaryDir dir;
    Transport transport;
    std::vector<std::string> tenpu;
    vm::ServiceClient client{transport, tenpu};
    vm::Connection conn;
    int saves = 0;
    vm::HostOperations hosts{client, conn, [this] { ++saves; }};
};

// 太郎 of site1 on old.example, system user u7, password pw; the directory
// server dir.example.
struct AccountRig : AccountOn<RecordingTransport> {
    vm::MasterStore store{dir.path().toStdString()};

    AccountRig() {
        client.setDirectoryHost("dir.example");
        conn.siteName = "site1";
        conn.nickname = sj("太郎");
        conn.curPass = "pw";
        conn.host = "old.example";
        conn.sysUser = "u7";
    }
    // The field lines and the address of the call-th request.
    QList<QByteArray> fields(size_t call) const {
        return Lines(transport.calls.at(call).post.fields);
    }
    QByteArray url(size_t call) const { return B(transport.calls.at(call).url); }
};

}  // namespace vmtest
