#pragma once
// Asks whether to trust a host whose certificate the system does not trust:
// the host, the certificate's subject and validity and the SHA-256
// fingerprint of its public key, with 信頼する and 接続しない (the default, so
// Enter or Escape never trusts by accident).
#include <QDialog>

#include "protocol/HttpTransport.h"

class QLabel;
class QPushButton;

namespace vm {

class TFormTrust : public QDialog {
    Q_OBJECT
  public:
    explicit TFormTrust(const PresentedCertificate& certificate, QWidget* parent = nullptr);
    // A validity time as libcurl reports it, in Japanese order ("2027年1月4日
    // 08:24:15 UTC"); a text in another form is returned unchanged.
    static QString ValidityText(const std::string& curlTime);

    QLabel* LabelCertificate = nullptr;
    QPushButton* BtTrust = nullptr;   // 信頼する: accepts
    QPushButton* BtRefuse = nullptr;  // 接続しない: rejects
};

}  // namespace vm
