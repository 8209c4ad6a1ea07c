#pragma once

#include <QApplication>

#include <utility>

// The program's title: what the system shows for the running program and
// the caption of the box for a failure that no handler caught.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// The one place where a failure that no handler caught becomes a message
// box with its text; the program goes on afterwards. Call it from a catch.
void reportUncaught() noexcept;

namespace GuardedDetail {
template<typename F, typename Call>
struct Wrap;
template<typename F, typename R, typename C, typename... A>
struct Wrap<F, R (C::*)(A...) const>
{
    static auto make(F f)
    {
        return [f = std::move(f)](A... args) {
            try {
                f(std::forward<A>(args)...);
            } catch (...) {
                reportUncaught();
            }
        };
    }
};
template<typename F, typename R, typename C, typename... A>
struct Wrap<F, R (C::*)(A...)>
{
    static auto make(F f)
    {
        return [f = std::move(f)](A... args) mutable {
            try {
                f(std::forward<A>(args)...);
            } catch (...) {
                reportUncaught();
            }
        };
    }
};
} // namespace GuardedDetail

// Wraps a handler so that its uncaught failure reaches reportUncaught()
// before it can unwind through the toolkit's frames. The wrapper takes
// exactly the arguments the handler takes: connected to a signal, it is
// handed no more than that (not a private signal's tag, which a queued
// connection passes as a null reference).
template<typename F>
auto guarded(F f)
{
    return GuardedDetail::Wrap<F, decltype(&F::operator())>::make(std::move(f));
}

// Asks the program to end: the caller's handler still finishes its steps,
// the program ends when control returns to the message loop, and any box
// opened meanwhile closes by itself.
void requestProgramEnd();
// Clears a pending end; start-up calls it before a new run.
void clearProgramEnd();

// Puts Qt's own texts (file and print dialogs, the text fields' menu,
// standard buttons) in the workstation's language, from the translations
// installed with Qt. Call it once the application exists and before any
// window; false when Qt has none for that language (its texts stay English).
bool loadQtTranslations();

// A pause that keeps the window going: painting, timers and input are
// handled while it lasts.
void waitLive(int ms);

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
