#pragma once
// The program's windows over a temporary folder (nothing shown, so nothing is
// loaded or fetched), a signed-in account, a recording trace and transport,
// with the compose window's parts at hand.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <string>

#include "compose/TFormNewMsg.h"
#include "core/Cp932.h"
#include "core/Record.h"
#include "mail/MessageListModel.h"
#include "support/RecordingLogSink.h"
#include "support/RecordingTransport.h"
#include "ui/AppWindows.h"
#include "ui/MainWindowFixture.h"
#include "ui/TFormMain.h"

namespace vmtest {

inline QString Q(const std::string& cp932) {
    return QString::fromStdString(vm::Cp932ToUtf8(cp932));
}

struct ComposeRig {
    MainWindowFixture f;
    std::unique_ptr<vm::SecretBox> box = f.box();
    // Before the windows: their jobs end before the transport they use goes.
    RecordingTransport transport;
    vm::AppWindows windows = vm::CreateAppWindows(f.settings(), *box);
    vm::TFormMain& main = *windows.main;
    vm::TFormNewMsg& compose = *windows.newMsg;
    // Over the log window, which the windows made the sink.
    RecordingLogSink log;

    // `recording`: requests go to `transport`; otherwise to the network.
    explicit ComposeRig(bool recording = true) {
        if (recording) main.useTransport(transport);
        vm::Connection& c = main.connection();
        c.siteName = "demo";
        c.nickname = "taro";
        c.curPass = "pw";
        c.host = "svc.example";
        c.sysUser = "u7";
        main.showConnection();
    }

    template <typename T>
    T* part(const char* name) {
        return compose.findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* atesaki() { return part<QLineEdit>("EditAtesaki"); }
    QLineEdit* title() { return part<QLineEdit>("EditTitle"); }
    QPlainTextEdit* honbun() { return part<QPlainTextEdit>("MemoHonbun"); }
    QComboBox* kankei() { return part<QComboBox>("ComboKankei"); }
    QComboBox* shubetsu() { return part<QComboBox>("ComboShubetsu"); }

    // Types a message into the compose window.
    void write(const QString& to, const QString& subject, const QString& body) {
        atesaki()->setText(to);
        title()->setText(subject);
        honbun()->setPlainText(body);
    }
    vm::RecordView record(int row) { return main.store().at(row); }
    // The Index cells (record rows) of the main window's list, in list order.
    QStringList listIndexes() {
        QStringList s;
        for (int i = 0; i < main.listModel().rowCount(); ++i)
            s << QString::fromStdString(main.listModel().cell(i, vm::kColIndex));
        return s;
    }
};

}  // namespace vmtest
