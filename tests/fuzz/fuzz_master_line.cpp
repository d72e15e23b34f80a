// One Master.dat line: parse, write back, parse again. The written line must
// hold no line break or stray TAB, and give back every field (a lone CR or LF
// as CR LF, the one change the writer makes).
#include <cstdint>

#include "FuzzCheck.h"
#include "core/TextRoutines.h"
#include "store/MasterLine.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line = fuzz::Bytes(data, size);
    TArMastData rec;
    size_t consumed = 0;
    if (!ParseMasterLine(line, rec, consumed)) return 0;
    fuzz::Require(consumed <= line.size(), "consumed past the line");

    std::string written;
    AppendMasterLine(written, rec, 41);
    fuzz::Require(written.find_first_of("\r\n") == std::string::npos,
                  "line break in a written line");
    size_t tabs = 0;
    for (char c : written) tabs += c == '\t';
    fuzz::Require(tabs == slot::Last - 1, "written line has not 22 TABs");

    TArMastData again;
    fuzz::Require(ParseMasterLine(written, again, consumed), "written line does not parse");
    fuzz::Require(again[slot::RecNo] == "0042", "row number not written as %4.4d");
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i)
        fuzz::Require(again[i] == WithCrLfBreaks(rec[i]), "field changed by write and parse");
    return 0;
}
