#pragma once
// What a forwarded message is made of (CP932): its subject, and the short
// header block of the original above the original's body. Also the sender's
// address written in full, which replies and forwards both name.
#include <string>

#include "core/Record.h"

namespace vm {

// The sender's address: a fetched record names the sender by nickname and
// site in two slots (FromName, FromSite); a nickname alone would reach a
// member of that name on the reader's own site, or nobody. A FromName that
// already holds "%" (or "％"), or a record without a site, gives FromName.
std::string SenderAddress(RecordView rec);

// "Fw: " and the original subject.
std::string ForwardTitle(RecordView rec);

// An empty line to write in, then
//   ---------- 転送メッセージ ----------
//   送信者 : <SenderAddress>
//   送信日時 : <FromDate>
//   宛先 : <ToName and ToList merged, as the viewer shows them>
//   表題 : <Title>
// an empty line and the original body as the viewer shows it (unescaped);
// lines end in CR LF, as the compose window takes them.
std::string ForwardBody(RecordView rec);

}  // namespace vm
