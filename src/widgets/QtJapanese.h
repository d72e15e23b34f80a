#pragma once
// Qt's own texts (file dialogs, standard buttons, context menus of edits) in
// Japanese, like the rest of the program.
namespace vm {

// Installs Qt's Japanese translations once, when the system has them; false
// when it has not (Qt's texts then stay English).
bool LoadQtJapanese();

}  // namespace vm
