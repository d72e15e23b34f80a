#pragma once
// One member's client against a service on loopback through the real
// transport: its start folder and table (read from Master.dat, as at a
// start), the fetch operations and a view recording what they show. Its
// trace is recorded while it lives, so an ERROR line fails the test.
#include <QByteArray>
#include <memory>
#include <string>

#include "protocol/FetchOperations.h"
#include "store/MasterStore.h"
#include "support/AccountRig.h"
#include "support/Bytes.h"
#include "support/RecordingLogSink.h"
#include "transport/CurlTransport.h"

namespace vmtest {

// The status text and the fetch timer, as the main window would show them.
struct FetchRecorder : vm::FetchView {
    void setFetchTime(const std::string&) override {}
    void setStatusText(const std::string& text) override { status = B(text); }
    void showInbox() override {}
    void setTimer1Enabled(bool on) override { timerOn = on; }
    QByteArray status;
    bool timerOn = false;
};

// Over the real transport, or one that wraps it (Transport must be
// default-constructible).
template <typename Transport>
struct ServiceAccountOn : AccountOn<Transport> {
    RecordingLogSink log;
    std::unique_ptr<vm::MasterStore> store;
    std::unique_ptr<vm::FetchOperations> fetch;
    FetchRecorder view;
    std::string message;  // the last sign-in's

    ServiceAccountOn() { restart(); }

    // A new table read from Master.dat and new fetch operations over it, as
    // at the next start.
    void restart() {
        fetch.reset();
        store = std::make_unique<vm::MasterStore>(this->dir.path().toStdString());
        std::string msg;
        store->ReadMaster(msg);
        fetch = std::make_unique<vm::FetchOperations>(this->client, this->conn, *store);
        fetch->setView(&view);
    }
    // Signs in as `nick` of demo at `directoryHost`; false with the service's
    // `message` when it refuses. The caller checks it.
    [[nodiscard]] bool signIn(const std::string& directoryHost, const char* nick, const char* pw) {
        this->client.setDirectoryHost(directoryHost);
        this->conn.siteName = "demo";
        this->conn.nickname = nick;
        this->conn.curPass = pw;
        return this->hosts.ExecTest(message);
    }
    // One fetch cycle started by the button; its message.
    QByteArray fetchOnce() {
        std::string msg;
        fetch->SaishinShutoku(true, msg);
        return B(msg);
    }
    QByteArray slotOf(int row, int s) const { return B(store->at(row)[s]); }
};

using ServiceAccount = ServiceAccountOn<vm::CurlTransport>;

}  // namespace vmtest
