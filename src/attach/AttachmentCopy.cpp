/*
 * Copies a file block by block into a QSaveFile, which collects the data in a temporary file and
 * puts it in place on commit.
 */
#include "AttachmentCopy.h"

#include <QFile>
#include <QSaveFile>
#include <vector>

namespace vm {

CopyOutcome CopyReplacing(const QString& from, const QString& to, std::stop_token cancel,
                          const CopyHook& hook) {
    using Kind = CopyOutcome::Kind;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return {Kind::CannotRead, in.errorString()};
    // Never written in place: without the rename there is no file at all.
    QSaveFile out(to);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) return {Kind::CannotWrite, out.errorString()};
    std::vector<char> block(256 * 1024);
    qint64 copied = 0;
    for (;;) {
        if (cancel.stop_requested()) return {Kind::Cancelled, {}};  // QSaveFile drops its file
        const qint64 n = in.read(block.data(), static_cast<qint64>(block.size()));
        if (n < 0) return {Kind::CannotRead, in.errorString()};
        if (n == 0) break;
        if (out.write(block.data(), n) != n) return {Kind::CannotWrite, out.errorString()};
        // A 600 KiB file read in full blocks reports 262144, 524288 and then 614400 bytes.
        copied += n;
        if (hook) hook(copied);
    }
    // The returns above skip this commit, so the QSaveFile discards its data when destroyed and
    // `to` stays untouched.
    if (!out.commit()) return {Kind::CannotWrite, out.errorString()};
    return {};
}

}  // namespace vm
