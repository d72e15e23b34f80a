#pragma once
// The most the service takes in one request, as the client learns it: the
// service's refusal of a larger one names its limit in MB, and the client
// keeps it, so the next send of files larger than that is refused at once
// instead of after the upload.
#include <string>
#include <vector>

namespace vm {

// Until the service has named its own: its usual request limit, 32 MiB.
inline constexpr long long kDefaultSendLimitBytes = 32LL * 1024 * 1024;

// The limit in bytes from a refusal "リクエストが大きすぎます (上限 N MB)"
// (CP932; N may have decimals; MB are of 1,048,576 bytes), or -1 when the
// text is no such refusal.
long long SendLimitFromRefusal(const std::string& statusCp932);

// The limit belongs to the host whose refusal named it; another host may take
// more. Kept as "<bytes>@<host>".
std::string KeptSendLimit(long long bytes, const std::string& host);
// The limit for requests to `host` from a kept text: the bytes it holds when
// it names that host; otherwise (another host, no host, unreadable) the
// default.
long long SendLimitFor(const std::string& kept, const std::string& host);

// Input: the files to be sent (paths as listed). Output: their total size in
// bytes; a file that cannot be read counts nothing (its own check says so).
long long FilesTotalBytes(const std::vector<std::string>& paths);

// "添付ファイルが大きすぎます (合計 X MB、上限 Y MB)" in CP932, the sizes in MB
// to a tenth, rounded up for the total so it never looks within the limit.
std::string TooLargeText(long long totalBytes, long long limitBytes);

}  // namespace vm
