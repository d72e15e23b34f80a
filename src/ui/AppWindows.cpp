#include "AppWindows.h"

#include "TFormMain.h"
#include "TFormMemo.h"
#include "TFormMessage.h"
#include "TFormVersion.h"
#include "attach/TFormTenpu.h"
#include "claim/TFormClaim.h"
#include "compose/TFormNewMsg.h"
#include "core/Log.h"

namespace vm {

AppWindows::AppWindows() = default;
AppWindows::AppWindows(AppWindows&&) noexcept = default;

AppWindows::~AppWindows() {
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
    // Top-level windows of their own: closing one of them only hides it.
    w.main = std::make_unique<TFormMain>(settings, secrets);
    w.newMsg = std::make_unique<TFormNewMsg>(settings);
    w.memo = std::make_unique<TFormMemo>(settings);
    SetLogSink(w.memo.get());
    w.message = std::make_unique<TFormMessage>();
    w.claim = std::make_unique<TFormClaim>(settings);
    w.claim->link(w.main->store(), w.main->client());
    w.tenpu = std::make_unique<TFormTenpu>(settings);
    w.tenpu->link(w.main->store(), w.main->TenpuList(), w.main->StartDir());
    w.version = std::make_unique<TFormVersion>();
    w.main->setWindows(w.newMsg.get(), w.memo.get(), w.message.get(), w.claim.get(), w.tenpu.get(),
                       w.version.get());
    return w;
}

}  // namespace vm
