/*
 * Shows a program on an Xvfb display and works it from outside. VirtualDisplay runs the X server
 * and keeps its display name, XInput sends pointer and key events through xdotool, and
 * AccessibleTree asks a long-running Python helper about the program's elements, one line of JSON
 * each way. The bool methods of XInput and AccessibleTree report failure as false with a reason in
 * *why. Helpers are started with dieWithParent and every wait has a limit, so a stuck tool cannot
 * hang a test.
 */
#include "VirtualDesktop.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <sys/prctl.h>

namespace {

// The helper processes must not outlive a test that dies.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

QJsonArray toJson(const Path &path)
{
    QJsonArray steps;
    for (const Match &m : path)
        steps.append(m.keys);
    return steps;
}

} // namespace

// Empty output is not a failure in itself, since a tool may print nothing. *why is written only on
// failure, so a caller that must tell the two apart passes in an empty string and checks it
// afterwards.
QByteArray runTool(
    const QString &program, const QStringList &args, const QProcessEnvironment &env, QString *why, int boundMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setChildProcessModifier(dieWithParent);
    p.start(program, args);
    if (!p.waitForFinished(boundMs)) {
        p.kill();
        p.waitForFinished(5000);
        *why = program + u' ' + args.join(u' ') + QStringLiteral(": did not end");
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = program + u' ' + args.join(u' ')
            + QStringLiteral(": exit %1 %2").arg(p.exitCode()).arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return {};
    }
    return p.readAllStandardOutput();
}

bool VirtualDisplay::start(const QString &screen)
{
    server.setProgram(QStringLiteral("Xvfb"));
    // The server picks a free display and writes its number on stdout.
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
    server.setChildProcessModifier(dieWithParent);
    server.start();
    if (!server.waitForStarted(10000))
        return false;
    QByteArray out;
    // The number may arrive in pieces, so reading goes on until its newline. The loop also ends
    // when the server exits or stays silent for 30 seconds.
    while (!out.contains('\n') && server.waitForReadyRead(30000))
        out += server.readAllStandardOutput();
    if (!out.contains('\n'))
        return false;
    // "99" and its newline become ":99", the form the DISPLAY variable takes.
    display = u':' + QString::fromLatin1(out.trimmed());
    return true;
}

VirtualDisplay::~VirtualDisplay()
{
    if (server.state() == QProcess::NotRunning)
        return;
    // Asked to end first, so that Xvfb can remove its lock file and socket; kill would leave them
    // behind.
    server.terminate();
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished(5000);
    }
}

bool XInput::xdo(const QStringList &args, QString *why, QByteArray *out)
{
    // A string of its own, because *why may still hold text from an earlier call and would then
    // look like a new failure.
    QString error;
    const QByteArray result = runTool(QStringLiteral("xdotool"), args, m_env, &error, 30000);
    if (!error.isEmpty()) {
        *why = error;
        return false;
    }
    if (out)
        *out = result;
    return true;
}

// The click is sent only when the move succeeded. A count of 2 gives a double click with 80 ms
// between the clicks; the final "1" is the left button.
bool XInput::click(const QPoint &at, QString *why, int count)
{
    // The pointer gets there first, as a hand moves before it presses; a
    // double click's two clicks come well within the toolkit's interval.
    return xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                   QString::number(at.y())},
               why)
        && xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
                   QStringLiteral("80"), QStringLiteral("1")},
            why);
}

// Takes xdotool's key names, such as "Return" or "ctrl+a", and presses them one after another, 40
// ms apart.
bool XInput::key(const QStringList &keys, QString *why)
{
    return xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + keys, why);
}

bool XInput::type(const QString &text, QString *why)
{
    return xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}, why);
}

// Focuses the first visible window of the process whose title matches exactly. Go by the return
// value: *why may hold text from a window passed over even when this succeeds.
bool XInput::focusWindow(qint64 pid, const QString &title, QString *why)
{
    QByteArray ids;
    if (!xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
            why, &ids))
        return false;
    for (const QByteArray &id : ids.split('\n')) {
        // The list ends in a newline, so the split leaves an empty last piece.
        if (id.trimmed().isEmpty())
            continue;
        QByteArray name;
        // A window may close between the search and this question. That only moves the loop on to
        // the next one.
        if (xdo({QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())}, why, &name)
            && QString::fromUtf8(name).trimmed() == title)
            return xdo(
                {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(id.trimmed())}, why);
    }
    *why = QStringLiteral("no window titled \"%1\" on the display").arg(title);
    return false;
}

QString Match::toString() const
{
    QStringList parts;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        parts << it.key() + u'=' + (it.value().isBool() ? QStringLiteral("yes") : u'"' + it.value().toString() + u'"');
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

// A path of two steps reads {role="dialog"} > {name="OK"}.
QString describe(const Path &path)
{
    QStringList steps;
    for (const Match &m : path)
        steps << m.toString();
    return steps.join(QStringLiteral(" > "));
}

AccessibleTree::~AccessibleTree()
{
    if (m_helper && m_helper->state() != QProcess::NotRunning) {
        // Closing its input lets a helper that reads requests see the end of them and finish by
        // itself; it is killed only if it is still there after 3 seconds.
        m_helper->closeWriteChannel();
        if (!m_helper->waitForFinished(3000)) {
            m_helper->kill();
            m_helper->waitForFinished(3000);
        }
    }
}

bool AccessibleTree::start(const QProcessEnvironment &env, qint64 pid, QString *why)
{
    m_helper = std::make_unique<QProcess>();
    m_helper->setProcessEnvironment(env);
    // Only the error channel is passed through to the test's output; stdout stays readable here
    // because it carries the replies.
    m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_helper->setChildProcessModifier(dieWithParent);
    // Debian's AT-SPI bindings live with the system interpreter.
    m_helper->start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(TAVREL_SOURCE_DIR "/tests/support/atspi_query.py"), QString::number(pid)});
    if (!m_helper->waitForStarted(10000)) {
        *why = QStringLiteral("the accessibility helper did not start: ") + m_helper->errorString();
        return false;
    }
    // True means only that the process started. Trouble reaching the program shows up in the first
    // ask.
    return true;
}

bool AccessibleTree::ask(const QJsonObject &request, QJsonObject *reply, QString *why)
{
    if (!m_helper || m_helper->state() != QProcess::Running) {
        *why = QStringLiteral("the accessibility helper is not running");
        return false;
    }
    // Compact JSON holds no line breaks, since those inside strings are escaped, so the newline
    // marks the end of the request.
    m_helper->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QDeadlineTimer deadline(20000);
    // A long reply may come in several pieces; it is parsed only once the whole line is there.
    while (!m_helper->canReadLine()) {
        if (deadline.hasExpired() || m_helper->state() != QProcess::Running) {
            *why = QStringLiteral("the accessibility helper did not answer");
            // A late reply would be taken for the answer to the next request, so the helper is
            // ended. Later calls fail until start is called again.
            m_helper->kill();
            return false;
        }
        // Each wait is cut to what is left of the 20 seconds, so a reply that trickles in cannot
        // prolong the total.
        m_helper->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    *reply = QJsonDocument::fromJson(m_helper->readLine()).object();
    // A line that is not valid JSON parses to an empty object, which has no "ok" and so counts as
    // a failure.
    if (!reply->value(u"ok").toBool()) {
        *why = reply->value(u"error").toString();
        return false;
    }
    return true;
}

bool AccessibleTree::find(const Path &path, QList<Accessible> *found, QString *why)
{
    // Cleared first, so a failed call leaves no results of an earlier one. True with an empty list
    // means the helper answered but listed no match.
    found->clear();
    QJsonObject reply;
    if (!ask(QJsonObject{{QStringLiteral("path"), toJson(path)}}, &reply, why))
        return false;
    for (const QJsonValue &v : reply.value(u"found").toArray()) {
        const QJsonObject o = v.toObject();
        Accessible a;
        // A field absent from the reply gives an empty string, 0 or false rather than an error.
        a.role = o.value(u"role").toString();
        a.name = o.value(u"name").toString();
        a.description = o.value(u"desc").toString();
        a.text = o.value(u"text").toString();
        a.rect = QRect(o.value(u"x").toInt(), o.value(u"y").toInt(), o.value(u"w").toInt(), o.value(u"h").toInt());
        a.focused = o.value(u"focused").toBool();
        a.enabled = o.value(u"enabled").toBool();
        a.checked = o.value(u"checked").toBool();
        *found << a;
    }
    return true;
}

// Returns text in either case, with the reason in place of the tree on failure, so it can go
// straight into a test's message.
QString AccessibleTree::outline()
{
    QJsonObject reply;
    QString why;
    if (!ask(QJsonObject{{QStringLiteral("outline"), true}}, &reply, &why))
        return QStringLiteral("(the tree could not be read: %1)").arg(why);
    return reply.value(u"outline").toString();
}
