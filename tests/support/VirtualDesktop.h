#pragma once

#include <QApplication>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <memory>

// What a test needs to use the real program as a person does: its own X
// server, real mouse and keys through xdotool, and the program's
// accessibility tree to find on the screen what a person would look for.

// Runs a tool to its end within a bound; its standard output, or a null
// array with *why set when it failed or did not end.
QByteArray runTool(
    const QString &program, const QStringList &args, const QProcessEnvironment &env, QString *why, int boundMs = 60000);

// A virtual X server for the real program, stopped when this goes (and
// killed with the test if the test dies first).
struct VirtualDisplay
{
    QProcess server;
    QString display;

    bool start(const QString &screen = QStringLiteral("1024x768x24"));
    ~VirtualDisplay();
};

// Runs the test class on a virtual display of its own, under the xcb
// platform: clicks and keys are held back by the program only when they
// come from the window system, so these tests bring one and use it as a
// hand does. Widgets need no OpenGL; without it no graphics driver is
// loaded and unloaded behind the leak checker's back.
template<class Test>
int runOnVirtualDisplay(int argc, char **argv)
{
    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "Xvfb did not start (scripts/install-deps.sh installs xvfb)\n");
        return 1;
    }
    qputenv("DISPLAY", display.display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// Mouse and keyboard on the display, through the X test extension, so the
// program gets them exactly as from a person's hands: to whatever window
// has the focus or lies under the pointer. Each call fails with *why set.
class XInput
{
public:
    explicit XInput(const QProcessEnvironment &env)
        : m_env(env)
    {
    }

    bool click(const QPoint &at, QString *why, int count = 1);
    bool key(const QStringList &keys, QString *why);
    bool type(const QString &text, QString *why);
    // The window, by its exact title, given the focus as a window manager
    // does when it is clicked: there is no window manager on the display.
    bool focusWindow(qint64 pid, const QString &title, QString *why);

private:
    bool xdo(const QStringList &args, QString *why, QByteArray *out = nullptr);
    QProcessEnvironment m_env;
};

// One thing on the screen as the accessibility tree tells it.
struct Accessible
{
    QString role, name, description, text;
    QRect rect; // screen coordinates
    bool focused = false;
    bool enabled = false;
    bool checked = false;

    QPoint center() const { return rect.center(); }
};

// A step of a path down the tree: any showing node below the previous
// step's match with these properties (see tests/support/atspi_query.py).
struct Match
{
    QJsonObject keys;

    static Match role(const QString &role) { return Match().andRole(role); }
    static Match name(const QString &name) { return Match().andName(name); }
    static Match description(const QString &d) { return Match().andDescription(d); }
    Match andRole(const QString &role) const { return with(QStringLiteral("role"), role); }
    Match andName(const QString &name) const { return with(QStringLiteral("name"), name); }
    Match andNamePrefix(const QString &p) const { return with(QStringLiteral("name_prefix"), p); }
    Match andDescription(const QString &d) const { return with(QStringLiteral("desc"), d); }
    Match focused() const
    {
        Match m = *this;
        m.keys.insert(QStringLiteral("focused"), true);
        return m;
    }
    QString toString() const;

private:
    Match with(const QString &key, const QString &value) const
    {
        Match m = *this;
        m.keys.insert(key, value);
        return m;
    }
};
using Path = QList<Match>;
QString describe(const Path &path);

// The program's accessibility tree, read by a helper process on the same
// session bus (the program runs with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
class AccessibleTree
{
public:
    AccessibleTree() = default;
    ~AccessibleTree();

    bool start(const QProcessEnvironment &env, qint64 pid, QString *why);
    // Every showing node the path leads to, in tree order; false with *why
    // set when the tree could not be read (the program is not on the bus
    // yet, or the helper did not answer in time).
    bool find(const Path &path, QList<Accessible> *found, QString *why);
    // Everything showing, one node a line: what a failure message shows.
    QString outline();

private:
    bool ask(const QJsonObject &request, QJsonObject *reply, QString *why);
    std::unique_ptr<QProcess> m_helper;
};
