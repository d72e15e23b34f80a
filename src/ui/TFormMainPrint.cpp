// 印刷 and PDFに保存 (ファイル menu; 印刷 also Ctrl+P): the message the viewer
// shows, its header fields as the viewer shows them and then its body, laid
// out in Japanese fonts on pages (a long body breaks across pages, a long
// line wraps), through the desktop's print dialog or into a PDF file.
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTextTable>

#include "TFormMain.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "store/MasterTable.h"
#include "widgets/JpFonts.h"
#include "widgets/Named.h"

namespace vm {

void TFormMain::buildPrintMenu() {
    QMenu* file = menuBar()->findChild<QMenu*>(QStringLiteral("MenuFile"));
    // A menu of its own first, then moved before 終了 with the export items.
    QMenu items;
    addKeyItem(&items, "MenuPrint", QStringLiteral("印刷(&P)..."),
               {QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { MenuPrintClick(); });
    addKeyItem(&items, "MenuPdf", QStringLiteral("PDFに保存(&D)..."), {},
               [this] { MenuPdfClick(); });
    QAction* before = file->actions().value(0);
    for (QAction* a : items.actions()) {
        a->setParent(file);
        file->insertAction(before, a);
    }
    file->insertSeparator(before);
    pdfDialog_ = [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("PDFに保存"), suggested,
                                            QStringLiteral("PDF (*.pdf)"));
    };
}

std::unique_ptr<QTextDocument> TFormMain::printDocument() const {
    if (int record = 0; !GetShownRecord(record)) return nullptr;
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(PMinchoPt(10));
    QTextOption wrap = doc->defaultTextOption();
    // A line without spaces (a long address, a URL) still breaks at the page's edge.
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(wrap);
    QTextCursor at(doc.get());

    // The viewer's fields, in its order; CC and Bcc only when they say something.
    const std::pair<const char*, const QLabel*> fields[] = {
        {"送信者", LabelFromID},   {"表題", LabelTitle},
        {"送信先", LabelToName},   {"送信時刻", LabelFromDate},
        {"確認時刻", LabelUptime}, {"フォルダー", LabelFolder},
        {"CC:", LabelCC},          {"Bcc:", LabelBcc}};
    QTextCharFormat caption;
    caption.setFont(PGothicPt(10));
    caption.setFontWeight(QFont::Bold);
    QTextCharFormat value;
    value.setFont(PGothicPt(10));
    for (const auto& [name, label] : fields) {
        const QString text = label->text();
        if (text.isEmpty() && (label == LabelCC || label == LabelBcc)) continue;
        const QString shown = QString::fromUtf8(name);
        // "CC:" and "Bcc:" carry their colon already.
        at.insertText(shown + (shown.endsWith(QLatin1Char(':')) ? QStringLiteral(" ")
                                                                : QStringLiteral(" : ")),
                      caption);
        at.insertText(text, value);
        at.insertBlock();
    }
    QTextBlockFormat rule;
    rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                     QTextLength(QTextLength::PercentageLength, 100));
    at.insertBlock(rule);
    at.insertBlock(QTextBlockFormat());

    // What the viewer shows; a body it shows cut into lines is printed whole.
    QString body = MemoHonbun->toPlainText();
    if (bodyCut_) {
        body = FromCp932(UnescapeField(recordAt(shownRecord_)[slot::Honbun]));
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    QTextCharFormat bodyFormat;
    bodyFormat.setFont(PMinchoPt(10));
    at.insertText(body, bodyFormat);
    return doc;
}

void TFormMain::MenuPrintClick() {
    static const std::string kNothing = jp("印刷するメッセージがありません");
    const auto doc = printDocument();
    if (!doc) {
        setStatusText(kNothing);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted) return;
    doc->print(&printer);
    setStatusText(jp("印刷しました"));
}

void TFormMain::MenuPdfClick() {
    static const std::string kNothing = jp("PDFに保存するメッセージがありません");
    static const std::string kDone = jp("PDFに保存しました : ");
    const auto doc = printDocument();
    if (!doc) {
        setStatusText(kNothing);
        return;
    }
    QString name = LabelTitle->text().trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty()) name = QStringLiteral("message");
    const QString path = pdfDialog_(
        this, QDir(QString::fromStdString(startDir_)).filePath(name + QStringLiteral(".pdf")));
    if (path.isEmpty()) return;
    // Written whole beside the file and then put in its place: a failed write
    // leaves what was there.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(LabelTitle->text());
        pdf.setCreator(QStringLiteral("Velmora"));
        doc->print(&pdf);
    }
    ok = ok && file.commit();
    setStatusText(ok ? kDone + ToCp932(path) : texts().cannotWrite + ToCp932(path));
}

}  // namespace vm
