#pragma once
// Window captions that tell two running clients apart.
#include <QString>
#include <string>

namespace vm {

// "nickname%site - title" once the account is known (both parts non-empty,
// CP932), otherwise the title alone. The account comes first so that it
// still shows where the window list cuts captions short.
QString AccountCaption(const QString& title, const std::string& nickname,
                       const std::string& siteName);

}  // namespace vm
