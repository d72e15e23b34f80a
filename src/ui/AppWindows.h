#pragma once
// The seven windows of the program, created once in a fixed order and kept
// until it ends.
#include <functional>
#include <memory>
#include <string>

#include "widgets/SettingsKey.h"

namespace vm {

class SecretBox;
class TFormMain;
class TFormNewMsg;
class TFormMemo;
class TFormMessage;
class TFormClaim;
class TFormTenpu;
class TFormVersion;

struct AppWindows {
    std::unique_ptr<TFormMain> main;
    std::unique_ptr<TFormNewMsg> newMsg;
    std::unique_ptr<TFormMemo> memo;
    std::unique_ptr<TFormMessage> message;
    std::unique_ptr<TFormClaim> claim;
    std::unique_ptr<TFormTenpu> tenpu;
    std::unique_ptr<TFormVersion> version;

    AppWindows();
    ~AppWindows();  // secondary windows first, the main window last
    AppWindows(AppWindows&&) noexcept;
};

// Creates the windows in order: main, compose, log, wait popup, claim,
// attachments, about box. The log window becomes the trace's sink. None is
// shown; the caller shows the main window.
AppWindows CreateAppWindows(const SettingsFactory& settings, SecretBox& secrets);

// For measuring the start, called once the main window has been shown (its
// store loaded, its list filled): writes "cpu-microseconds resident-KiB
// records" (ProcessFigures) as a line to the file at `path`, then calls `then`.
void ReportStartFigures(const TFormMain& main, const std::string& path,
                        std::function<void()> then = {});

}  // namespace vm
