#pragma once
// The wait popup the main window shows while a long request runs, as the
// operations see it.
#include <functional>
#include <string>

#include "HttpTransport.h"

namespace vm {

class WaitIndicator {
  public:
    virtual ~WaitIndicator() = default;
    virtual void showWait(const std::string& captionCp932) = 0;  // non-modal
    virtual void closeWait() = 0;
    // How far the transfer of the request waited for has come; called on the
    // thread that shows the popup (see ProgressSink). Only a large transfer
    // (IsLargeTransfer) needs to show anything.
    virtual void showProgress(const TransferProgress& progress) { (void)progress; }
    // While a request runs, `stop` ends it (the popup's 中止); an empty
    // function takes the offer back. Called on the popup's thread.
    virtual void offerStop(std::function<void()> stop) { (void)stop; }
    // A line the popup shows under its caption until it closes (CP932); an
    // empty one brings back the usual text (the request that noted has ended).
    virtual void showNote(const std::string& noteCp932) { (void)noteCp932; }
};

}  // namespace vm
