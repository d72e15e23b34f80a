/*
 * Keeps the key as one line of base64 in a file. load() tells a file that is not there (false,
 * empty err) from one that cannot be used (false, err set), and SecretBox makes a new key only in
 * the first case. save() creates the folders and then the file, which must not exist yet. Neither
 * checks the key's length; SecretBox does.
 */
#include "KeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Base64.h"

namespace vm {
namespace {

std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Creates each missing folder on the way with mode 0700.
bool MakeFolders(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const auto slash = dir.find_last_of('/');
    // Parents come first, since mkdir makes one level: for /a/b/c with only /a there, /a/b is made
    // before /a/b/c.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string DefaultKeyFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative value would depend on the working folder, so it counts as unset.
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : ".") + "/.config";
    }
    return base + "/Velmora/secret.key";
}

bool KeyFile::load(std::string& key, std::string& err) {
    err.clear();
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        err = Reason("cannot open", path_);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        // Someone widened the mode: the key stays usable, but only for us.
        fchmod(fd, 0600);
    }
    // A 32-byte key takes 44 characters and a newline, well within 256.
    std::string text(256, '\0');
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    if (n < 0) {
        err = Reason("cannot read", path_);
        return false;
    }
    text.resize(static_cast<size_t>(n));
    auto bytes = FromBase64(text);
    sodium_memzero(text.data(), text.size());
    if (!bytes) {
        err = "damaged key in " + describe();
        return false;
    }
    key = std::move(*bytes);
    return true;
}

bool KeyFile::save(const std::string& key, std::string& err) {
    err.clear();
    const auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && !MakeFolders(path_.substr(0, slash))) {
        err = Reason("cannot create the folder of", path_);
        return false;
    }
    // O_EXCL: never replace a key that values may already be protected with.
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        err = Reason("cannot create", path_);
        return false;
    }
    std::string text = ToBase64(key) + "\n";
    // SecretBox protects values with the key once this succeeds, so it must be on disk first.
    const bool ok =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    sodium_memzero(text.data(), text.size());
    if (!ok) err = Reason("cannot write", path_);
    close(fd);
    // A partial file could load as a damaged key, and O_EXCL would block the next save.
    if (!ok) unlink(path_.c_str());
    return ok;
}

}  // namespace vm
