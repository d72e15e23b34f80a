// The GETHOST answer body (GetDiroreSiteID) and the read-confirmation
// collection body (SetFeedBack) against a table holding unconfirmed sent
// messages. A confirmation only ever fills a sent record still "(未読)".
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "core/Texts.h"
#include "protocol/FeedbackOperations.h"
#include "protocol/HostOperations.h"

using namespace vm;

namespace {

// Adds one row whose fields match those of its sibling rows except for the sent date and the
// confirmation value, so only these two can tell the rows apart.
void AddSent(MasterStore& store, const char* fromDate, const std::string& kakuninbi) {
    TArMastData rec;
    rec.set(slot::RecNo, "1");
    rec.set(slot::Title, "t");
    rec.set(slot::FromDate, fromDate);
    rec.set(slot::FromName, "taro");
    rec.set(slot::FromSite, "alpha");
    rec.set(slot::Kakuninbi, kakuninbi);
    rec.set(slot::Folder, texts().folderNames[3]);
    store.AddMaster(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(fuzz::Bytes(data, size));

    // A known host is set first, so that a failed lookup that still wrote to conn shows up as a
    // changed value.
    Connection conn;
    conn.host = "before";
    std::string msg;
    const bool found = GetDiroreSiteID(body, conn, msg);
    fuzz::Require(found || conn.host == "before", "host changed on a failed lookup");
    fuzz::Require(!found || (!conn.host.empty() && !conn.sysUser.empty()), "empty host accepted");

    // The store is shared by all runs and reloaded empty here, so the four rows below get indexes
    // 0 to 3; the checks on row 2 depend on this order.
    MasterStore& store = fuzz::EmptyStore();
    AddSent(store, "2024/05/01 10:00:00", texts().midoku);
    AddSent(store, "2024/05/01 10:00:00", texts().midoku);
    AddSent(store, "2024/05/02 11:30:00", "2024/05/03 09:00:00");
    AddSent(store, "", texts().midoku);
    int count = 0;
    std::vector<int> rows;
    const bool applied = SetFeedBack(body, store, count, &rows);
    // Three results must agree: with two rows confirmed, applied is true, count is 2 and rows
    // holds two entries.
    fuzz::Require(applied == (count > 0) && count == static_cast<int>(rows.size()),
                  "count disagrees with the rows");
    for (int row : rows) fuzz::Require(row != 2, "a confirmed record was confirmed again");
    // Looks at the stored value itself, so an overwrite that rows did not report is caught too.
    fuzz::Require(store.at(2)[slot::Kakuninbi] == "2024/05/03 09:00:00", "a date was replaced");
    return 0;
}
