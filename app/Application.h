#pragma once

#include <QApplication>

#include <type_traits>
#include <utility>

// The program's title: what the system shows for the running program and
// the caption of the box for a failure that no handler caught.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// The one place where a failure that no handler caught becomes a message
// box with its text; the program goes on afterwards. Call it from a catch.
void reportUncaught() noexcept;

// Wraps a handler so that its uncaught failure reaches reportUncaught()
// before it can unwind through the toolkit's frames.
template<typename F>
auto guarded(F f)
{
    return [f = std::move(f)](auto &&...args) {
        try {
            if constexpr (std::is_invocable_v<const F &, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        } catch (...) {
            reportUncaught();
        }
    };
}

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
