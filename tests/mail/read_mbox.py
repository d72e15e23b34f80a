#!/usr/bin/env python3
"""Reads an mbox file with Python's standard mailbox and email modules, as
another mail client would import it, and prints what each message holds as
JSON: the tests compare it with what was exported."""
import base64
import json
import mailbox
import re
import sys
from email import policy
from email.parser import BytesParser


def mboxrd_unescape(text):
    # mboxrd: one ">" was added in front of every line that reads ">*From ".
    return "\n".join(line[1:] if re.match(r"^>+From ", line) else line
                     for line in text.split("\n"))


def main(path):
    out = []
    box = mailbox.mbox(path)
    for key in box.keys():
        raw = box.get_message(key)
        # The bytes as the file holds them, not as the module writes them again.
        msg = BytesParser(policy=policy.default).parsebytes(box.get_bytes(key))
        body = msg.get_body(preferencelist=("plain",))
        out.append({
            "from_line": raw.get_from(),
            "from": [[a.display_name, a.addr_spec] for a in msg["From"].addresses],
            "to": [[a.display_name, a.addr_spec] for a in msg["To"].addresses],
            "date": msg["Date"].datetime.isoformat() if msg["Date"] else "",
            "subject": str(msg["Subject"]),
            "message_id": str(msg["Message-ID"]),
            "charset": body.get_content_charset(),
            "body": mboxrd_unescape(body.get_content()),
            "attachments": [[p.get_filename(),
                             base64.b64encode(p.get_payload(decode=True)).decode()]
                            for p in msg.iter_attachments()],
            "defects": [type(d).__name__ for part in msg.walk() for d in part.defects],
        })
    json.dump(out, sys.stdout, ensure_ascii=True)


main(sys.argv[1])
