#pragma once
// The public site list, asked of the account's host.
#include <string>

#include "Connection.h"
#include "ServiceClient.h"

namespace vm {

// Posts COMMAND "SITELIST" with the site name, nickname and password to
// conn.host under the command word "GETHOST" (so the wait popup shows). On
// success `list` := the answer's body unchanged and msg := "取得完了";
// otherwise `list` is untouched and msg is SendHTTP's status ("HOST未設定"
// without any request when the host is empty, "接続エラー", or the service's
// text).
bool SiteIchiran(ServiceClient& client, const Connection& conn, std::string& list,
                 std::string& msg);

}  // namespace vm
