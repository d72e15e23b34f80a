#pragma once
// Gives a widget (or action) its name as the rest of the program and the tests
// find it: the objectName.
#include <QString>

namespace vm {

template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace vm
