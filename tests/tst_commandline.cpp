// The real program's command line, run without any display: what it
// answers, on which stream and with which exit code, before a window is
// thought of; and that its help and its man page name the same options.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Run
{
    int code = -1;
    bool crashed = false;
    QString out, err;
};

Run runProgram(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TAVREL_EXE), args);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("(did not end)");
        return r;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The options a text names: "-h", "--help"... in the order met, once each.
QStringList optionsIn(const QString &text)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    QStringList out;
    for (const auto &m : option.globalMatch(text))
        if (!out.contains(m.captured()))
            out << m.captured();
    return out;
}

// The option lines of --help: those that begin with a dash after the indent.
QStringList helpOptions(const QString &help)
{
    QString lines;
    for (const QString &line : help.split(u'\n'))
        if (line.startsWith(QStringLiteral("  -")))
            lines += line.section(QStringLiteral("  "), 1, 1) + u'\n';
    return optionsIn(lines);
}

// The man page's section, as roff: its text with "\-" as "-".
QString manSection(const QString &page, const QString &name)
{
    const qsizetype start = page.indexOf(QStringLiteral(".SH ") + name + u'\n');
    if (start < 0)
        return {};
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The lines of the man page's OPÇÕES that name an option: each one after .TP.
QStringList manOptions(const QString &page)
{
    const QStringList lines = manSection(page, QStringLiteral("OPÇÕES")).split(u'\n');
    QString named;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i - 1] == QStringLiteral(".TP"))
            named += lines[i] + u'\n';
    return optionsIn(named);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // What the program does not know: refused in Portuguese on standard
    // error, with the usage, and code 2; nothing on standard output.
    void unknownArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("long option") << QStringList{"--bogus"} << "tavrel: opção desconhecida: --bogus";
        QTest::newRow("short option") << QStringList{"-x"} << "tavrel: opção desconhecida: -x";
        QTest::newRow("option with a value") << QStringList{"--configurar=sim"}
                                             << "tavrel: opção desconhecida: --configurar=sim";
        QTest::newRow("after a known one") << QStringList{"--configurar", "--bogus"}
                                           << "tavrel: opção desconhecida: --bogus";
        QTest::newRow("a Qt option's look-alike") << QStringList{"-platformx", "xcb"}
                                                   << "tavrel: opção desconhecida: -platformx";
        QTest::newRow("a value Qt would not read") << QStringList{"-platform=xcb"}
                                                    << "tavrel: opção desconhecida: -platform=xcb";
        QTest::newRow("a word") << QStringList{"notas"} << "tavrel: argumento inesperado: notas";
        QTest::newRow("a Qt option without its value") << QStringList{"-platform"}
                                                        << "tavrel: a opção precisa de um valor: -platform";
        QTest::newRow("non-ASCII") << QStringList{"--ação"} << "tavrel: opção desconhecida: --ação";
    }
    void unknownArgumentsAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = runProgram(args);
        QVERIFY2(!r.crashed, qPrintable(r.err));
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        const QStringList lines = r.err.split(u'\n');
        QCOMPARE(lines.value(0), message);
        QCOMPARE(r.err.mid(r.err.indexOf(QStringLiteral("Uso: "))), runProgram({"--help"}).out);
    }

    // -h and --help are the same answer, which names -h too.
    void helpNamesEveryOption()
    {
        const Run help = runProgram({"--help"});
        QCOMPARE(help.code, 0);
        QCOMPARE(help.err, QString());
        QVERIFY2(help.out.startsWith(QStringLiteral("Uso: tavrel")), qPrintable(help.out));
        QCOMPARE(helpOptions(help.out), (QStringList{"--configurar", "-h", "--help", "--version"}));
        const Run h = runProgram({"-h"});
        QCOMPARE(h.code, 0);
        QCOMPARE(h.out, help.out);
    }

    // The man page lists, and its synopsis names, exactly what --help lists.
    void manPageAgreesWithHelp()
    {
        QFile f(QStringLiteral(TAVREL_SOURCE_DIR "/dist/tavrel.1"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(f.readAll());
        QStringList fromHelp = helpOptions(runProgram({"--help"}).out);
        QVERIFY(!fromHelp.isEmpty());
        QStringList listed = manOptions(page);
        QStringList synopsis = optionsIn(manSection(page, QStringLiteral("SINOPSE")));
        fromHelp.sort();
        listed.sort();
        synopsis.sort();
        QCOMPARE(listed, fromHelp);
        QCOMPARE(synopsis, fromHelp);
    }

    // Qt's own options still reach Qt: a platform that does not exist is
    // Qt's failure, not a refusal of the program's.
    void qtOptionsPassThrough_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("-platform name") << QStringList{"-platform", "nenhuma"};
        QTest::newRow("--platform name") << QStringList{"--platform", "nenhuma"};
        QTest::newRow("with --configurar and -style") << QStringList{"--configurar", "-style", "Fusion", "-platform", "nenhuma"};
        QTest::newRow("with -style=name") << QStringList{"-style=Fusion", "-reverse", "-platform", "nenhuma"};
    }
    void qtOptionsPassThrough()
    {
        QFETCH(QStringList, args);
        const Run r = runProgram(args);
        QVERIFY2(r.code != 2 || r.crashed, qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("tavrel: ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("\"nenhuma\"")), qPrintable(r.err));
    }

    void versionStillAnswers()
    {
        const Run r = runProgram({"--version"});
        QCOMPARE(r.code, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^Tavrel \\d+\\.\\d+\\.\\d+\n$")).match(r.out).hasMatch(),
                 qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
