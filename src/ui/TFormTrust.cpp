/*
 * Builds the question about a certificate from the fields it is given and returns the answer as
 * the dialog's result: accepted or rejected. Both validity times pass through ValidityText on
 * their way into the label. Nothing is stored here, so acting on the answer is up to the caller.
 */
#include "TFormTrust.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/Named.h"

namespace vm {

QString TFormTrust::ValidityText(const std::string& curlTime) {
    // libcurl gives OpenSSL's form, in English and UTC: "Jan  4 08:24:15 2027 GMT".
    const QString simplified = QString::fromUtf8(curlTime).simplified();
    // simplified() has already reduced the two spaces before a one-digit day to one, so "Jan 4"
    // fits "MMM d". The C locale reads English month names whatever the desktop's language. 'GMT'
    // and 'UTC' are quoted literals, so no time zone is converted.
    const QDateTime t =
        QLocale::c().toDateTime(simplified, QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    if (!t.isValid()) return QString::fromUtf8(curlTime);  // another form: shown as it came
    return t.toString(QStringLiteral("yyyy年M月d日 HH:mm:ss 'UTC'"));
}

// One arg call fills all five places in a single pass, so a "%2" inside the subject stays text and
// is not filled in turn.
TFormTrust::TFormTrust(const PresentedCertificate& c, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFormTrust"));
    setWindowTitle(QStringLiteral("証明書の確認"));
    auto* layout = new QVBoxLayout(this);
    // The certificate's own texts come from libcurl in UTF-8 (or ASCII).
    const QString text = QStringLiteral(
                             "%1 の証明書は、この機械が信頼する発行者のものではありません。\n\n"
                             "主体: %2\n有効期間: %3 ～ %4\n公開鍵の指紋 (SHA-256):\n%5\n\n"
                             "指紋がサーバーの管理者から聞いたものと同じときだけ信頼してください。"
                             "信頼すると、このホストとポートでは以後この鍵だけを受け入れます。")
                             .arg(QString::fromUtf8(c.hostPort), QString::fromUtf8(c.subject),
                                  ValidityText(c.notBefore), ValidityText(c.notAfter),
                                  QString::fromUtf8(c.fingerprint));
    LabelCertificate = Named(new QLabel(text, this), "LabelCertificate");
    LabelCertificate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelCertificate->setWordWrap(true);
    layout->addWidget(LabelCertificate);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtTrust = Named(new QPushButton(QStringLiteral("信頼する"), this), "BtTrust");
    BtRefuse = Named(new QPushButton(QStringLiteral("接続しない"), this), "BtRefuse");
    // Buttons in a QDialog are auto-default, so with the focus here Enter would press this one;
    // switched off, Enter goes to BtRefuse.
    BtTrust->setAutoDefault(false);
    BtRefuse->setDefault(true);
    buttons->addWidget(BtTrust);
    buttons->addWidget(BtRefuse);
    layout->addLayout(buttons);
    // With the focus here, the space bar refuses too.
    BtRefuse->setFocus();
    connect(BtTrust, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtRefuse, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace vm
