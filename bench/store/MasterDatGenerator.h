#pragma once
// Makes a Master.dat that looks like years of real use: Japanese titles and
// bodies of a few hundred bytes (CP932), some bodies with escaped line
// breaks, unique (FromDate, FromName) per record, a spread of folders.
#include <string>

namespace vm::bench {

// The file's bytes: `records` lines of 23 fields, each ending CR LF.
std::string GenerateMasterDat(int records, unsigned seed = 20240101);

// A "yyyy/mm/dd hh:nn:ss" stamp, distinct for every `n`.
std::string StampFor(long n);

}  // namespace vm::bench
