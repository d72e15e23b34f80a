#pragma once
// The classes the main window's header names by pointer or reference only,
// declared here so that header stays short.
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextDocument;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QPoint;

namespace vm {

class ArchiveStore;
class CurlTransport;
class HostOperations;
class JobRunner;
class MessageListModel;
class ServiceClient;
class TransportSwitch;
class TrustAskingTransport;
class WaitIndicator;
class SecretBox;
class SimpleStatusBar;
class TFormNewMsg;
class TFormMemo;
class TFormMessage;
class TFormClaim;
class TFormTenpu;
class TFormVersion;

}  // namespace vm
