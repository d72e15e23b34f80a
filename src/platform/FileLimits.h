#pragma once
// A file-size limit (ulimit -f) is met by a write that fails, as a full disk
// is, not by the kernel ending the program (SIGXFSZ): every write of the
// client already tells a failure and keeps what it could not write elsewhere.
namespace vm {

// Once, at the start of the program.
void FailWritesPastFileSizeLimit();

}  // namespace vm
