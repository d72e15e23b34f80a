// Another client for the store-lock tests: claims the store of the folder
// given, says "locked" on stdout and holds the lock until its stdin closes
// or it is killed.
#include <QCoreApplication>
#include <cstdio>

#include "mail/StoreLock.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    std::unique_ptr<vm::StoreLock> lock;
    if (!vm::ClaimStore(QString::fromLocal8Bit(argv[1]), lock, [](const QString&) {}) || !lock)
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
