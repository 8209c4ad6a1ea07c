#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

// The program's three kinds of message box: modal, centred, one "OK"
// button. A '\r' in the text is a line break.
namespace Msg {

enum class Kind { Information, Warning, Error };

void information(const QString &text);
void warning(const QString &text);
void error(const QString &text);

// The box for a failure no handler caught, titled with the program's title.
void uncaught(const QString &title, const QString &text);

// The caption each kind carries: "Informação", "Aviso", "Erro".
QString caption(Kind kind);

// While the program's end is pending, a box closes by itself at once
// instead of waiting for "OK".
void setEndPending(bool pending);
bool endPending();

// Tells a watcher (tests) of every box just before it is shown; the box
// is the real one the user sees.
using Observer = std::function<void(QMessageBox &box, bool closesByItself)>;
void setObserver(Observer observer);

} // namespace Msg
