// A fetch answer: GetResult splits it, DispMessages stores the body's records.
// Each stored record is one the body named, in 受信箱, and the same body a
// second time adds nothing (the service may hand a message over twice).
#include <cstdint>
#include <utility>

#include "FuzzCheck.h"
#include "core/Texts.h"
#include "protocol/FetchOperations.h"
#include "protocol/ServiceAnswer.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(fuzz::Bytes(data, size));
    std::string body, status;
    const bool ok = GetResult(answer, body, status);
    fuzz::Require(body.size() + status.size() <= answer.size(), "split longer than the answer");
    fuzz::Require(!ok || status.find(texts().okPgm) != std::string::npos, "OK without OK(PGM)");
    const std::string after = TextAfterOkPgm(status);
    fuzz::Require(after.size() <= status.size(), "text after OK(PGM) grew");

    // The body as the fetch takes it; the whole answer too, as a body of its own.
    for (const std::string* input : {&std::as_const(body), &answer}) {
        MasterStore& store = fuzz::EmptyStore();
        std::string msg;
        int downloads = 0;
        TenpuDownloader download = [&](const std::string&, const std::string&, const std::string&,
                                       const std::string& names, std::string&) {
            fuzz::Require(!names.empty(), "download without names");
            ++downloads;
        };
        const bool added = DispMessages(*input, store, "host.example", download, msg);
        fuzz::Require(added == (store.MasterCount() > 0), "result disagrees with the table");
        fuzz::Require(downloads <= store.MasterCount(), "more downloads than records");
        for (int row = 0; row < store.MasterCount(); ++row)
            fuzz::Require(store.at(row)[slot::Folder] == texts().folderNames[1],
                          "a fetched record outside the inbox");
        const int count = store.MasterCount();
        DispMessages(*input, store, "host.example", nullptr, msg);
        fuzz::Require(store.MasterCount() == count, "the same body stored a record twice");
    }
    return 0;
}
