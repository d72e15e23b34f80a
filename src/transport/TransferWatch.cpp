/*
 * Judges a running transfer and puts its figures and result into the program's terms.
 * CheckProgress stores the counts in the Watch and may end the transfer. Describe works on a copy
 * of those counts, and Cause sorts libcurl's final code.
 */
#include "TransferWatch.h"

#include <algorithm>

namespace vm::curlwatch {

int CheckProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                  curl_off_t ulnow) {
    Watch& w = *static_cast<Watch*>(user);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.counts = {ulnow, ultotal, dlnow, dltotal};
    }
    // Outside the lock, since ProgressReporter::tick takes the same non-recursive mutex through
    // snapshot().
    if (w.tick) w.tick();
    if (w.stop.stop_requested()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (now - w.started >= w.deadline) {
        w.deadlineHit = true;
        return 1;
    }
    // moved starts at -1, so the first call counts as movement and sets lastMove.
    if (dlnow + ulnow != w.moved) {
        w.moved = dlnow + ulnow;
        w.lastMove = now;
        return 0;
    }
    return now - w.lastMove >= w.stall ? 1 : 0;
}

TransferProgress Describe(const Watch::Counts& c) {
    TransferProgress p;
    p.requestSent = c.ulTotal > 0 && c.ulNow >= c.ulTotal;
    const bool up = std::max(c.ulNow, c.ulTotal) > std::max(c.dlNow, c.dlTotal);
    p.direction = up ? TransferProgress::Direction::Upload : TransferProgress::Direction::Download;
    p.moved = up ? c.ulNow : c.dlNow;
    const curl_off_t total = up ? c.ulTotal : c.dlTotal;
    // libcurl gives an unknown total as 0, told here as -1.
    p.total = total > 0 ? std::max<long long>(total, p.moved) : -1;
    return p;
}

HttpResult::Failure Cause(CURLcode code) {
    using F = HttpResult::Failure;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return F::Resolve;
        case CURLE_COULDNT_CONNECT:
            return F::Connect;
        case CURLE_OPERATION_TIMEDOUT:
        // Stop, stall and deadline all end here; only the Watch tells them apart.
        case CURLE_ABORTED_BY_CALLBACK:
            return F::Silent;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return F::Broken;
        default:
            return F::Other;
    }
}

}  // namespace vm::curlwatch
