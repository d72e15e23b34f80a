#pragma once
// A broken property stops the run like a crash, so libFuzzer keeps the input.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "core/Record.h"
#include "store/MasterStore.h"

namespace vm::fuzz {

inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline bool SameSlots(RecordView a, RecordView b, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A start folder of this process with Data/Master.dat, removed at exit.
inline const std::string& StartDir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string& dir = *[] {
        const char* tmp = std::getenv("TMPDIR");
        auto* path = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/vm-fuzz-XXXXXX");
        Require(::mkdtemp(path->data()) != nullptr, "no temporary folder");
        ::mkdir((*path + "/Data").c_str(), 0700);
        return path;
    }();
    static const bool removeAtExit = [] {
        std::atexit([] {
            ::unlink((dir + "/Data/Master.dat").c_str());
            ::unlink((dir + "/Data/Master.dat.tmp").c_str());
            ::rmdir((dir + "/Data").c_str());
            ::rmdir(dir.c_str());
        });
        return true;
    }();
    (void)removeAtExit;
    return dir;
}

inline std::string MasterPath() {
    return StartDir() + "/Data/Master.dat";
}

inline void WriteMaster(std::string_view bytes) {
    std::ofstream out(MasterPath(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(out.good(), "Master.dat not written");
}

// Reloads `store` from Master.dat. A new table per input would cost more
// than the input itself: every table starts with 2,000 rows.
inline void Reload(MasterStore& store) {
    std::string msg;
    store.ReadMaster(msg);
    Require(!store.readFailed(), "Master.dat could not be read");
}

// An empty table, for inputs that add to one.
inline MasterStore& EmptyStore() {
    static MasterStore store(StartDir());
    static bool written = (WriteMaster(""), true);
    (void)written;
    Reload(store);
    return store;
}

}  // namespace vm::fuzz
