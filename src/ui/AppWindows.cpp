#include "AppWindows.h"

#include <cstdio>

#include "TFormMain.h"
#include "TFormMemo.h"
#include "TFormMessage.h"
#include "TFormVersion.h"
#include "attach/TFormTenpu.h"
#include "claim/TFormClaim.h"
#include "compose/TFormNewMsg.h"
#include "core/Log.h"
#include "platform/ProcessFigures.h"
#include "transport/JobRunner.h"
#include "widgets/QtJapanese.h"

namespace vm {

AppWindows::AppWindows() = default;
AppWindows::AppWindows(AppWindows&&) noexcept = default;

AppWindows::~AppWindows() {
    // A job's work may still tell the wait popup or the log how it ends.
    if (main) main->jobs().waitForWork();
    version.reset();
    tenpu.reset();
    claim.reset();
    message.reset();
    memo.reset();
    newMsg.reset();
    main.reset();
}

AppWindows CreateAppWindows(const SettingsFactory& settings, SecretBox& secrets) {
    AppWindows w;
    LoadQtJapanese();
    // Top-level windows of their own: closing one of them only hides it.
    w.main = std::make_unique<TFormMain>(settings, secrets);
    w.newMsg = std::make_unique<TFormNewMsg>(settings);
    w.memo = std::make_unique<TFormMemo>(settings);
    SetLogSink(w.memo.get());
    // The wait popup belongs to the window that waits: it stays above it.
    w.message = std::make_unique<TFormMessage>(w.main.get());
    w.claim = std::make_unique<TFormClaim>(settings);
    w.claim->link(w.main->store(), w.main->client());
    w.tenpu = std::make_unique<TFormTenpu>(settings);
    w.tenpu->link(w.main->store(), w.main->TenpuList(), w.main->StartDir());
    w.version = std::make_unique<TFormVersion>();
    w.main->setWindows(w.newMsg.get(), w.memo.get(), w.message.get(), w.claim.get(), w.tenpu.get(),
                       w.version.get());
    // Quitting closes every visible window, and a closed log or attachment
    // window writes its settings; only the user's close may write them, so
    // they leave the screen quietly once the main window has closed.
    QObject::connect(w.main.get(), &TFormMain::formClosed, w.memo.get(),
                     [&memo = *w.memo, &tenpu = *w.tenpu] {
                         memo.hide();
                         tenpu.hide();
                     });
    return w;
}

void ReportStartFigures(const TFormMain& main, const std::string& path,
                        std::function<void()> then) {
    // Read at once, not at a later turn of the event loop: whether the window
    // system's first paint request comes before that turn depends on it (an X
    // server under load), and the figures would count the paint or not.
    const ProcessFigures f = ReadProcessFigures();
    if (FILE* out = std::fopen(path.c_str(), "w")) {
        std::fprintf(out, "%ld %ld %d\n", f.cpuMicroseconds, f.residentKiB,
                     main.store().MasterCount());
        std::fclose(out);
    }
    if (then) then();
}

}  // namespace vm
