#pragma once
// The claim report: tells the directory server that the relationship or the
// kind a received message declares is false. The request carries fields of
// the reported record only: no password and no connection settings.
#include <string>
#include <vector>

#include "ServiceClient.h"
#include "core/Record.h"

namespace vm {

// What the user marked in the claim window.
struct ClaimMarks {
    bool kankei = false;    // the relationship is false
    bool shubetsu = false;  // the kind is false
    std::string comment;    // CP932
};

// Input: the reported record and the marks. Output: the 13 "NAME=value"
// lines of the CLAIM request in wire order. CLAIM is "関係不正" or "", a TAB,
// then "種別不正" or "": it always holds the TAB.
std::vector<std::string> ClaimFields(RecordView rec, const ClaimMarks& marks);

// The text shown when the directory server answered but did not accept the
// report (its answer does not begin with "OK(PGM)").
const std::string& ClaimRefusedText();
// "報告エラー": the report did not reach the directory server.
const std::string& ClaimErrorText();

// Posts the CLAIM fields as one form request to "WbClaim.exe?" on the client's
// directory host, with the wait popup shown meanwhile. True only when the
// answer's very first characters are "OK(PGM)"; msg is then "報告完了". A
// failed exchange (no connection, a non-2xx status, a redirect, a host that is
// empty or no plain host name) gives "報告エラー"; any other answer gives
// ClaimRefusedText() (the whole answer goes to the log). Never throws.
bool ClaimReport(ServiceClient& client, RecordView rec, const ClaimMarks& marks, std::string& msg);
// The same with the fields ClaimFields made: what a job's worker is handed.
bool ClaimReport(ServiceClient& client, const std::vector<std::string>& fields, std::string& msg);

}  // namespace vm
