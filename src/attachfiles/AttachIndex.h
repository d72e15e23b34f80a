#pragma once
// Which file in ATTACH holds which received attachment. A download stores an
// undated name under a stamped or numbered local name, and two messages may
// carry attachments of one name, so the names in a record alone do not find
// the files. The index, a hidden file in ATTACH, records the local name chosen
// for each message (its ToUser and ToNo, which the service knows it by) and
// attachment name; the lookup falls back to the names earlier downloads gave.
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace vm {

class AttachIndex {
  public:
    // The index file's name in the folder. GetUniqName never yields it: it has
    // no "_".
    static constexpr const char* kFileName = ".index";

    // `folder`: the ATTACH folder (UTF-8 path). `fileName`: another list of
    // the same form (the attachments still missing) in that folder.
    explicit AttachIndex(std::string folder, std::string fileName = kFileName);

    // The file exists but could not be read (whole): it is treated as holding
    // nothing and is never overwritten, so record() and forget() refuse.
    bool unreadable() const;

    // Records that the file `localName` (a UTF-8 name in the folder) holds the
    // attachment `name` (CP932, as in the record's Tenpu) of the message
    // `toUser`/`toNo`; a later entry for the same key wins. The index is
    // replaced as a whole, so a crash leaves the old one or the new one.
    // False when it could not be written.
    bool record(const std::string& toUser, const std::string& toNo, const std::string& name,
                const std::string& localName);

    // The UTF-8 path of the local file of attachment `name` of that message,
    // or "" when none can be told:
    // 1. the file the index records for it, when it exists;
    // 2. else the file named after the name itself (a name dated on download);
    // 3. else the one file named as GetUniqName stamps or numbers the name
    //    (an earlier download); none when there are several.
    // A file the index records for another attachment is never taken by 2 or 3.
    std::string find(const std::string& toUser, const std::string& toNo,
                     const std::string& name) const;

    std::string path() const;

    struct Entry {
        std::string toUser, toNo, name, local;
    };
    // Drops the entry of that attachment; false when the file could not be
    // written (true when there was none).
    bool forget(const std::string& toUser, const std::string& toNo, const std::string& name);
    // Every entry, in the order they were recorded.
    std::vector<Entry> all() const { return entries(); }

  private:
    // Writes the entries but that of the key, then `add` if given.
    bool rewrite(const std::string& toUser, const std::string& toNo, const std::string& name,
                 const Entry* add);
    // The entries of the index file, read again only when the file has
    // changed since the last reading: a fetch looks up every attachment of
    // every message the service answers again.
    const std::vector<Entry>& entries() const;
    std::vector<Entry> load() const;

    std::string folder_;
    std::string fileName_;
    mutable bool unreadable_ = false;
    // What the cache was read from: no file, or the file of this identity.
    struct FileStamp {
        bool read = false;
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
    };
    mutable FileStamp stamp_;
    mutable std::vector<Entry> cache_;
};

}  // namespace vm
