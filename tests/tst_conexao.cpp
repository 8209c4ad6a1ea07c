// The connection window: when start-up shows it, what "Testar Conexão" and
// "Salvar" do with the values typed, what is refused, and where the password
// ends up. This process has no session bus, so no keyring: the password goes
// into the file. The keyring is tried by the same program started again
// inside a session bus of its own (KeyringSession): with an unlocked keyring
// daemon, a locked one, one without a default collection, and none.
#include "BoxAnswerer.h"
#include "BusyAnimation.h"
#include "Failure.h"
#include "FileDialogs.h"
#include "Keyring.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "Startup.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "untConexao.h"
#include "untLogin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// The exact text of the box that follows a save which left the password in the file. Both test
// classes compare it whole.
const QString kPasswordInFile =
    QStringLiteral("Senha gravada no arquivo de configuração (chaveiro do sistema indisponível)");

// Which named windows of the program were shown.
class ShowSpy : public QObject
{
public:
    // Object names in the order of their Show events. Tests compare the complete list, so a window
    // that is missing, extra or shown twice fails them as well.
    QStringList shown;
    // Installed on the application, the filter sees events of objects of many kinds, so
    // isWidgetType() has to come before the cast. isWindow() leaves out child widgets, and windows
    // without a name are skipped. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow()
            && !o->objectName().isEmpty())
            shown << o->objectName();
        return false;
    }
};

// Gives null when no top-level widget of that name is visible, and also when the one found is not
// a T, because qobject_cast checks the type.
template<typename T>
T *visible(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<T *>(w);
    return nullptr;
}

// Runs fn on the named window once it is up, with no box over it.
template<typename T>
void whenUp(const char *name, std::function<void(T *)> fn)
{
    // Call this before the code that opens the window: runProgram() returns only when its windows
    // are done with, so the handler has to run from a timer inside their event loops. Several
    // handlers can wait at once, one for each window of a start-up.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, fn] {
        T *w = visible<T>(name);
        // A message box over the window is the active modal widget itself, so polling goes on
        // until the box is answered. It also means that fn runs only for a window shown as modal.
        if (!w || QApplication::activeModalWidget() != w)
            return;
        // The timer must stop before fn runs: a click in fn may open a box with an event loop of
        // its own, where the next tick would start fn again. deleteLater() rather than delete,
        // because this lambda and its captured fn belong to the timer and are still in use.
        poll->stop();
        poll->deleteLater();
        // The handlers send keys to QApplication::focusWidget(), which is null while no window of
        // the program is active.
        QApplication::setActiveWindow(w);
        fn(w);
    });
    poll->start(20);
}

// Clicks into the field and types over what it holds, as a person does.
void typeInto(QLineEdit *field, const QString &text)
{
    // The click gives the field the focus, and Ctrl+A selects its content so that the first key
    // replaces it. Typing an empty text would press no key at all and leave the old value, so that
    // case deletes the selection instead.
    QTest::mouseClick(field, Qt::LeftButton);
    QWidget *focus = QApplication::focusWidget();
    // A failed check returns from this helper only: the test is marked as failed, but the caller
    // goes on with its next line.
    QVERIFY2(focus == field, qPrintable(field->objectName()));
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(focus, Qt::Key_Delete);
    else
        QTest::keyClicks(focus, text);
}

// Types at the focus, then Enter: what a person filling the form by
// keyboard does. Returns where the focus went.
QString typeAndEnter(const QString &text, bool replace = true)
{
    // With replace false and an empty text only Enter is pressed, which passes over a field and
    // keeps what it holds. "(nenhum)" stands for no focus, so a lost focus shows up in the
    // compared path instead of crashing the test.
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("(nenhum)");
    if (replace)
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    if (!text.isEmpty())
        QTest::keyClicks(focus, text);
    QTest::keyClick(focus, Qt::Key_Return);
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(nenhum)");
}


// The mask drops the file type and keeps the permission bits: a regular file's 0100644 gives 0644.
// The result is -1 when the path cannot be examined, which equals no mode a test expects.
int fileMode(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A file that cannot be opened gives the same empty result as an empty one. Tests that care about
// the difference ask QFileInfo::exists().
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's keys as the program reads them.
QMap<QString, QString> keysOf(const QString &path)
{
    // Keys carry their section, as in "database/host". Comparing the whole map makes a test
    // independent of the order in the file, and lets an unexpected key fail it just as a missing
    // one does.
    QMap<QString, QString> out;
    const QSettings ini(path, Settings::fileFormat());
    for (const QString &k : ini.allKeys())
        out.insert(k, ini.value(k).toString());
    return out;
}

} // namespace

// Two ways lead into the window here. The start-up tests call runProgram() and act through
// whenUp() handlers, noting values while the windows exist and checking them afterwards. The
// others open the window alone with openWindow(). One database server serves the whole class,
// while init() gives each test, and each data row, a settings path of its own.
class TestConexao : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Holds the settings folders of the cases, the CA stand-by file and the path of the bus that
    // does not exist.
    QTemporaryDir m_dir;
    ShowSpy m_spy;
    QString m_settings; // this case's settings file, in a folder not made yet
    QString m_ca;       // an existing file, for the CA field
    // Raised by init() for each data row too, so no case finds a file that an earlier one saved.
    int m_case = 0;
    QTemporaryDir m_certs;
    std::unique_ptr<TestServer> m_tls; // insists on TLS; started by the test that needs it

    // The mode is set with chmod because the mode of a newly made file depends on the umask. The
    // default 0644 matters to the callers: the program saves with 0600, so a file that still has
    // 0644 afterwards was not saved again.
    void writeFile(const QByteArray &content, int mode = 0644)
    {
        QDir().mkpath(QFileInfo(m_settings).absolutePath());
        QFile f(m_settings);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
        f.close();
        QVERIFY(::chmod(QFile::encodeName(m_settings).constData(), mode) == 0);
    }

    QByteArray fullFile() const
    {
        return "[database]\nhost=127.0.0.1\nport=" + QByteArray::number(m_server.port())
            + "\nname=tavrel\nuser=tavrel_app\npassword=" + m_server.appPassword().toUtf8() + "\n";
    }

    // The server's running count of connection attempts, which includes refused ones. Comparing
    // two readings shows whether the program tried to connect in between, provided that reading
    // the counter opens no connection of its own.
    int connections()
    {
        return m_server
            .scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'CONNECTIONS'")
            .toInt();
    }

    // The window is shown without a modal loop, so the caller keeps control and clicks it
    // directly. Activation is forced when the platform does not grant it in time, since typeInto()
    // needs the focus.
    std::unique_ptr<TfrmConexao> openWindow()
    {
        auto w = std::make_unique<TfrmConexao>();
        w->show();
        if (!QTest::qWaitForWindowActive(w.get()))
            QApplication::setActiveWindow(w.get());
        return w;
    }

    // Server, port, user and password as a person types them.
    void typeAccount(TfrmConexao *w, const QString &user, const QString &password)
    {
        // The database name and the CA field are left as the window filled them; with no settings
        // file the name is then the default "tavrel".
        typeInto(w->edtServidor, QStringLiteral("127.0.0.1"));
        typeInto(w->edtPorta, QString::number(m_server.port()));
        typeInto(w->edtUsuario, user);
        typeInto(w->edtSenha, password);
    }

private slots:
    void initTestCase()
    {
        // Never the keyring of whoever runs the tests: a bus that is not there.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath("no-bus")));
        m_server.start();
        m_ca = m_dir.filePath("ca.pem");
        QFile ca(m_ca);
        QVERIFY(ca.open(QIODevice::WriteOnly));
        // The tests that use this file need its path to exist; none of them needs it to verify a
        // server.
        ca.write("not a certificate\n");
        qApp->installEventFilter(&m_spy);
    }

    // Runs before each test function and again before each of its data rows.
    void init()
    {
        m_spy.shown.clear();
        m_settings = m_dir.filePath(QStringLiteral("case%1/config/tavrel.ini").arg(++m_case));
        // The program finds its settings file through this variable, so the tests never touch the
        // file of the user who runs them.
        qputenv("TAVREL_SETTINGS", QFile::encodeName(m_settings));
        // Takes away the answer set by certificateIsPicked(), whose lambda refers to local
        // variables of that function and must not be called once it has returned.
        FileDialogs::setOpenTestAnswer({});
    }

    // testarKeepsTheWindowAlive() pauses the server. Resuming here keeps a failure in it from
    // leaving every later test waiting.
    void cleanup() { m_server.resume(); }

    // Without a server named in the file, or when asked for, the window
    // comes first; leaving it ends the program with nothing written.
    void leavingTheWindowEndsStartUp_data()
    {
        // Null and empty differ here: a null array means that no file is written at all.
        QTest::addColumn<QByteArray>("file"); // null: none
        QTest::addColumn<bool>("configure");
        QTest::addColumn<int>("how"); // 0 Cancelar, 1 Esc, 2 the window closed
        QTest::newRow("no file, Cancelar") << QByteArray() << false << 0;
        QTest::newRow("no file, Esc") << QByteArray() << false << 1;
        QTest::newRow("no host, closed") << QByteArray("[database]\nuser=app\n[network]\necho_host=e:1\n") << false << 2;
        QTest::newRow("empty host, Cancelar") << QByteArray("[database]\nhost=\nuser=app\n") << false << 0;
        QTest::newRow("--configurar, Cancelar") << QByteArray("full") << true << 0;
        QTest::newRow("--configurar, Esc") << QByteArray("full") << true << 1;
    }
    void leavingTheWindowEndsStartUp()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, configure);
        QFETCH(int, how);
        // "full" in a row is only a mark, replaced here by a complete file that names the test
        // server's port and password.
        if (file == "full")
            file = fullFile();
        if (!file.isNull())
            writeFile(file);
        BoxAnswerer boxes;
        // Esc goes to the focused widget, as a real key does, so it must find its way from the
        // field up to the window to close it.
        whenUp<TfrmConexao>("frmConexao", [how](TfrmConexao *w) {
            if (how == 0)
                QTest::mouseClick(w->btnCancelar, Qt::LeftButton);
            else if (how == 1)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                w->close();
        });
        QCOMPARE(runProgram(configure), 0);
        QCOMPARE(m_spy.shown, QStringList{"frmConexao"});
        QVERIFY(boxes.boxes.isEmpty());
        // The file exists afterwards only if the row had made one. When it did, both its bytes and
        // its mode must be untouched; the mode alone would reveal a rewrite with equal content,
        // because a save ends with 0600.
        QCOMPARE(QFileInfo::exists(m_settings), !file.isNull());
        if (!file.isNull()) {
            QCOMPARE(readAll(m_settings), file);
            QCOMPARE(fileMode(m_settings), 0644);
        }
    }

    void aCompleteFileGoesStraightToLogin()
    {
        // No handler waits for frmConexao: if that window came up, nothing would close it and
        // runProgram() would not return. The button clicked in the sign-in window ends the program
        // with code 0.
        writeFile(fullFile());
        whenUp<TFrmLogin>("FrmLogin", [](TFrmLogin *login) { QTest::mouseClick(login->cxButton2, Qt::LeftButton); });
        QCOMPARE(runProgram(false), 0);
        QCOMPARE(m_spy.shown, QStringList{"FrmLogin"});
    }

    // "Salvar" writes an owner-only file in a folder it makes, with the
    // password in it (no keyring here), and the sign-in follows.
    void salvarWritesTheFileAndLoginFollows_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }
    void salvarWritesTheFileAndLoginFollows()
    {
        QFETCH(bool, keyboard);
        const QString port = QString::number(m_server.port());
        const QString password = m_server.appPassword();
        BoxAnswerer boxes;
        // The handlers run while runProgram() is still blocked, and the windows are gone when it
        // returns. What they see is therefore kept in these locals and checked afterwards.
        QString defaultPort, defaultName;
        QStringList focusPath;
        whenUp<TfrmConexao>("frmConexao", [&](TfrmConexao *w) {
            // Read before anything is typed, these are the values the window offers when there is
            // no file.
            defaultPort = w->edtPorta->text();
            defaultName = w->edtBanco->text();
            if (!keyboard) {
                typeInto(w->edtServidor, QStringLiteral("127.0.0.1"));
                typeInto(w->edtPorta, port);
                typeInto(w->edtUsuario, QStringLiteral("tavrel_app"));
                typeInto(w->edtSenha, password);
                QTest::mouseClick(w->btnSalvar, Qt::LeftButton);
                return;
            }
            // Enter passes from field to field; on a button it presses it.
            focusPath << typeAndEnter(QStringLiteral("127.0.0.1"));
            focusPath << typeAndEnter(port);
            // Enter alone keeps the default database name. The call records edtUsuario, the field
            // that follows.
            focusPath << typeAndEnter(QString(), false);
            focusPath << typeAndEnter(QStringLiteral("tavrel_app"));
            focusPath << typeAndEnter(password);
            focusPath << typeAndEnter(QString(), false);
            // The last Enter moved the focus from the CA field to btnCertificadoCA, where another
            // Enter would open the file dialog. Two Tabs pass over it and the control after it and
            // land on btnSalvar.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focusPath << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        int modeAtLogin = -1;
        QString loadFailure;
        Settings loaded;
        // Looking at the file from the sign-in window proves that it was complete, with its final
        // mode, before that window appeared.
        whenUp<TFrmLogin>("FrmLogin", [&](TFrmLogin *login) {
            modeAtLogin = fileMode(m_settings);
            // The failure is caught here because an exception must not travel through Qt's event
            // loop; its message is checked once runProgram() has returned.
            try {
                loaded = Settings::load();
            } catch (const Failure &f) {
                loadFailure = f.message();
            }
            QTest::mouseClick(login->cxButton2, Qt::LeftButton);
        });
        QCOMPARE(runProgram(false), 0);
        // No session bus here: the window says where the password went.
        QCOMPARE(m_spy.shown, (QStringList{"frmConexao", "MessageBox", "FrmLogin"}));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, kPasswordInFile);
        QCOMPARE(int(boxes.boxes[0].icon), int(QMessageBox::Information));
        QCOMPARE(defaultPort, QStringLiteral("3306"));
        QCOMPARE(defaultName, QStringLiteral("tavrel"));
        if (keyboard)
            QCOMPARE(focusPath, (QStringList{"edtPorta", "edtBanco", "edtUsuario", "edtSenha", "edtCertificadoCA",
                                             "btnCertificadoCA", "btnSalvar"}));

        QCOMPARE(modeAtLogin, 0600);
        QVERIFY2(loadFailure.isEmpty(), qPrintable(loadFailure));
        QCOMPARE(loaded.dbHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(loaded.dbPort, m_server.port());
        QCOMPARE(loaded.dbName, QStringLiteral("tavrel"));
        QCOMPARE(loaded.dbUser, QStringLiteral("tavrel_app"));
        QCOMPARE(loaded.dbPassword, password);
        // The whole map is compared, so a key written for the CA field left empty, or a
        // password_store key, would fail this too.
        QCOMPARE(keysOf(m_settings), (QMap<QString, QString>{{"database/host", "127.0.0.1"},
                                                             {"database/port", port},
                                                             {"database/name", "tavrel"},
                                                             {"database/user", "tavrel_app"},
                                                             {"database/password", password}}));
        // Written through a temporary file that is gone now.
        QCOMPARE(filesUnder(QFileInfo(m_settings).absolutePath()), QStringList{"tavrel.ini"});
    }

    // --configurar with a file made by hand: the window shows its values,
    // and saving changes only what the window edits.
    void configurarEditsAnExistingFile()
    {
        const QString password = m_server.appPassword();
        // The file mixes keys that the window edits with others it has no field for: ssl_cert,
        // timeout_s and the network section. Its CA is a file that exists, and its mode is wider
        // than the one a save leaves.
        writeFile("; the office's server\n[database]\nhost=db.example\nport=" + QByteArray::number(m_server.port())
                      + "\nname=tavrel\nuser=tavrel_app\npassword=" + password.toUtf8() + "\nssl_ca=" + m_ca.toUtf8()
                      + "\nssl_cert=/etc/tavrel/client.pem\ntimeout_s=7\n[network]\necho_host=echo.example:8080\n"
                        "portal_base=https://portal.example\n",
                  0644);
        BoxAnswerer boxes;
        QStringList shownValues;
        bool masked = false;
        whenUp<TfrmConexao>("frmConexao", [&](TfrmConexao *w) {
            // The order of this list is the order of the expected values below.
            for (QLineEdit *e : {w->edtServidor, w->edtPorta, w->edtBanco, w->edtUsuario, w->edtSenha, w->edtCertificadoCA})
                shownValues << e->text();
            masked = w->edtSenha->echoMode() == QLineEdit::Password;
            typeInto(w->edtServidor, QStringLiteral("127.0.0.1"));
            // Emptying the field must remove ssl_ca from the file, not leave the old path or an
            // empty key: the expected map has no such entry.
            typeInto(w->edtCertificadoCA, QString());
            QTest::mouseClick(w->btnSalvar, Qt::LeftButton);
        });
        whenUp<TFrmLogin>("FrmLogin", [](TFrmLogin *login) { QTest::mouseClick(login->cxButton2, Qt::LeftButton); });
        QCOMPARE(runProgram(true), 0);
        QCOMPARE(m_spy.shown, (QStringList{"frmConexao", "MessageBox", "FrmLogin"}));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, kPasswordInFile);
        QCOMPARE(shownValues, (QStringList{"db.example", QString::number(m_server.port()), "tavrel", "tavrel_app",
                                           password, m_ca}));
        QVERIFY(masked);
        QCOMPARE(fileMode(m_settings), 0600);
        // Compared with the file made above, host has changed and ssl_ca is gone. ssl_cert,
        // timeout_s=7 and both network keys are still there with their old values.
        QCOMPARE(keysOf(m_settings), (QMap<QString, QString>{{"database/host", "127.0.0.1"},
                                                             {"database/port", QString::number(m_server.port())},
                                                             {"database/name", "tavrel"},
                                                             {"database/user", "tavrel_app"},
                                                             {"database/password", password},
                                                             {"database/ssl_cert", "/etc/tavrel/client.pem"},
                                                             {"database/timeout_s", "7"},
                                                             {"network/echo_host", "echo.example:8080"},
                                                             {"network/portal_base", "https://portal.example"}}));
    }

    // A file the program cannot read is not replaced by what the window
    // knows: what it holds would be lost.
    void anUnreadableFileIsNotReplaced()
    {
        const QByteArray broken = fullFile() + "this line is no setting\n";
        writeFile(broken, 0644);
        BoxAnswerer boxes;
        bool stillOpen = false;
        whenUp<TfrmConexao>("frmConexao", [&](TfrmConexao *w) {
            typeAccount(w, QStringLiteral("tavrel_app"), m_server.appPassword());
            // The click returns only after the box about the broken file has been answered, so the
            // next line sees the window as the refused save left it.
            QTest::mouseClick(w->btnSalvar, Qt::LeftButton);
            stillOpen = w->isVisible();
            // The refused save keeps the window open; without this click runProgram() would go on
            // waiting.
            QTest::mouseClick(w->btnCancelar, Qt::LeftButton);
        });
        QCOMPARE(runProgram(true), 0);
        QVERIFY(stillOpen);
        QCOMPARE(m_spy.shown, (QStringList{"frmConexao", "MessageBox"}));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(int(boxes.boxes[0].icon), int(QMessageBox::Critical));
        QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("Arquivo de configuração inválido na linha 7")),
                 qPrintable(boxes.boxes[0].text));
        // Both checks are needed to show that nothing was written: the same bytes, and still the
        // 0644 that a save would have turned into 0600.
        QCOMPARE(readAll(m_settings), broken);
        QCOMPARE(fileMode(m_settings), 0644);
    }

    // "Testar Conexão" tries the values typed, saves nothing, and shows the
    // server's or the driver's answer.
    void testarShowsTheAnswer_data()
    {
        // The user column also decides what the refusal must contain, because the server names the
        // account in its own words.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password"); // null: the account's own
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text"); // the box's text, or a part of it
        QTest::newRow("right values") << "tavrel_app" << QString() << int(QMessageBox::Information)
                                      << "Conexão Efetuada Com Sucesso!";
        QTest::newRow("wrong password") << "tavrel_app" << "errada" << int(QMessageBox::Critical)
                                        << "Access denied for user 'tavrel_app'";
        QTest::newRow("unknown user") << "ninguem" << "x" << int(QMessageBox::Critical)
                                      << "Access denied for user 'ninguem'";
    }
    void testarShowsTheAnswer()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, icon);
        QFETCH(QString, text);
        BoxAnswerer boxes;
        auto w = openWindow();
        // A null password means the account's real one, taken here from the server; "errada" and
        // "x" are typed as they stand.
        typeAccount(w.get(), user, password.isNull() ? m_server.appPassword() : password);
        QTest::mouseClick(w->btnTestar, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(int(boxes.boxes[0].icon), icon);
        // The success text is the program's own and is compared whole. A failure also carries the
        // server's words, with details such as the client's host, so only a part of it is looked
        // for.
        if (icon == QMessageBox::Information)
            QCOMPARE(boxes.boxes[0].text, text);
        else
            QVERIFY2(boxes.boxes[0].text.contains(text), qPrintable(boxes.boxes[0].text));
        QVERIFY(!boxes.boxes[0].text.contains(m_server.appPassword()));
        QVERIFY(w->isVisible());
        // init() gave this case a path with no file, so its absence shows that testing the
        // connection saved nothing.
        QVERIFY(!QFileInfo::exists(m_settings));
    }

    // A failed test tells its cause in Portuguese first, then the driver's
    // or the server's own text as detail.
    void testarTellsTheCause_data()
    {
        // Each row spoils one thing in values that would otherwise connect, so the sentence
        // expected can have only that cause. The sentence is the program's, in Portuguese; the
        // detail is a part of what the driver or the server said.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password"); // null: the account's own
        QTest::addColumn<bool>("ca");
        QTest::addColumn<QString>("sentence"); // %1: the port typed
        QTest::addColumn<QString>("detail");   // a part of the driver's text; empty: none given
        QTest::newRow("refused port") << "127.0.0.1" << true << "tavrel" << QString() << false
                                      << "O servidor \"127.0.0.1\" não atendeu na porta %1: confira o Servidor e a "
                                         "Porta, e se o banco de dados está em execução nele."
                                      << "Can't connect to server on '127.0.0.1'";
        QTest::newRow("unknown host") << "host.invalid" << false << "tavrel" << QString() << false
                                      << "O servidor \"host.invalid\" não foi encontrado: confira o nome ou o "
                                         "endereço informado em Servidor."
                                      << "host.invalid";
        QTest::newRow("wrong password") << "127.0.0.1" << false << "tavrel" << "errada" << false
                                        << "O servidor recusou o usuário \"tavrel_app\" ou a senha: confira o "
                                           "Usuário e a Senha."
                                        << "Access denied for user 'tavrel_app'";
        // The program's account sees only its own database: another name is
        // refused as not granted, whether it exists or not.
        QTest::newRow("database not granted") << "127.0.0.1" << false << "nao_existe" << QString() << false
                                              << "O usuário \"tavrel_app\" não tem acesso ao banco de dados "
                                                 "\"nao_existe\", ou ele não existe: confira o Banco de Dados."
                                              << "to database 'nao_existe'";
        // An account with every database's rights learns it is missing.
        QTest::newRow("missing database") << "127.0.0.1" << false << "nao_existe" << QString() << false
                                          << "O banco de dados \"nao_existe\" não existe no servidor: confira o "
                                             "Banco de Dados."
                                          << "Unknown database 'nao_existe'";
        QTest::newRow("TLS refused by the server") << "127.0.0.1" << false << "tavrel" << QString() << true
                                                   << "O servidor não ofereceu conexão cifrada (TLS), exigida pelo "
                                                      "certificado CA configurado."
                                                   << "";
    }
    void testarTellsTheCause()
    {
        QFETCH(QString, server);
        QFETCH(bool, closedPort);
        QFETCH(QString, database);
        QFETCH(QString, password);
        QFETCH(bool, ca);
        QFETCH(QString, sentence);
        QFETCH(QString, detail);
        // freeLoopbackPort() supplies a port for the refused row, where the connection must fail
        // at once because nobody listens there.
        const int port = closedPort ? freeLoopbackPort() : m_server.port();
        QString user = QStringLiteral("tavrel_app");
        // This row and "database not granted" type the same database name and differ only in the
        // account: a server tells an account with rights on everything that the database is
        // unknown, and tells the other that access is denied. The comparison depends on the row's
        // name, so renaming the row means changing it here as well.
        if (QByteArray(QTest::currentDataTag()) == "missing database") {
            user = QStringLiteral("tavrel_dono");
            m_server.exec(QStringLiteral("CREATE USER IF NOT EXISTS 'tavrel_dono'@'127.0.0.1' IDENTIFIED BY '%1'")
                              .arg(m_server.appPassword()));
            m_server.exec(QStringLiteral("GRANT ALL ON *.* TO 'tavrel_dono'@'127.0.0.1'"));
        }
        BoxAnswerer boxes;
        auto w = openWindow();
        typeInto(w->edtServidor, server);
        typeInto(w->edtPorta, QString::number(port));
        typeInto(w->edtBanco, database);
        typeInto(w->edtUsuario, user);
        typeInto(w->edtSenha, password.isNull() ? m_server.appPassword() : password);
        typeInto(w->edtCertificadoCA, ca ? m_ca : QString());
        QTest::mouseClick(w->btnTestar, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(int(boxes.boxes[0].icon), int(QMessageBox::Critical));
        const QString text = boxes.boxes[0].text;
        // Only the refused port row has a %1 to fill in. arg() on a text without a place marker
        // would print a warning for each of the other rows.
        const QString lead = QStringLiteral("Não foi Possível Conectar ao Banco de Dados!\r\rDescrição do Erro: \r")
            + (sentence.contains(QStringLiteral("%1")) ? sentence.arg(port) : sentence);
        // When the driver gave no text there must be no "Detalhe:" part either, which the whole
        // comparison proves.
        if (detail.isEmpty()) {
            QCOMPARE(text, lead);
        } else {
            QVERIFY2(text.startsWith(lead + QStringLiteral("\r\rDetalhe: ")), qPrintable(text));
            // The search starts after the sentence. For the unknown host the sentence itself
            // contains "host.invalid", so searching the whole text would pass even with a useless
            // detail.
            QVERIFY2(text.mid(lead.size()).contains(detail), qPrintable(text));
        }
        QVERIFY(!text.contains(m_server.appPassword()));
        QVERIFY(w->isVisible());
        QVERIFY(!QFileInfo::exists(m_settings));
    }

    // The CA typed goes with the test: a server that insists on TLS is
    // reached with its own CA only.
    void testarUsesTheCa_data()
    {
        // With an empty sentence only the icon and the outcome are checked: for the row without a
        // CA the refusal is worded by the server.
        QTest::addColumn<QString>("ca"); // a file under the certificates' folder, or empty
        QTest::addColumn<bool>("reached");
        QTest::addColumn<QString>("sentence"); // what a failure says first
        QTest::newRow("the server's CA") << "good-ca.pem" << true << "";
        QTest::newRow("another CA") << "other-ca.pem" << false
                                    << "A conexão cifrada (TLS) com o servidor falhou: confira o Certificado CA, que "
                                       "deve ser o da autoridade que assinou o certificado do servidor.";
        // The server refuses the account itself then: its own words.
        QTest::newRow("no CA") << "" << false << "";
    }
    void testarUsesTheCa()
    {
        QFETCH(QString, ca);
        QFETCH(bool, reached);
        QFETCH(QString, sentence);
        // Made by the first row and kept for the others, since the certificates and a second
        // server take time to set up. Two unrelated authorities are made, but the server uses only
        // the certificate signed by "good"; "other" exists to be the wrong CA.
        if (!m_tls) {
            QVERIFY(makeServerAuthority(m_certs.path(), QStringLiteral("good")));
            QVERIFY(makeServerAuthority(m_certs.path(), QStringLiteral("other")));
            m_tls = std::make_unique<TestServer>();
            m_tls->setExtraArgs({"--ssl-ca=" + m_certs.filePath("good-ca.pem"),
                                 "--ssl-cert=" + m_certs.filePath("good-server.pem"),
                                 "--ssl-key=" + m_certs.filePath("good-server.key"), "--require-secure-transport=ON"});
            m_tls->start();
        }
        BoxAnswerer boxes;
        auto w = openWindow();
        typeInto(w->edtServidor, QStringLiteral("127.0.0.1"));
        typeInto(w->edtPorta, QString::number(m_tls->port()));
        typeInto(w->edtUsuario, QStringLiteral("tavrel_app"));
        typeInto(w->edtSenha, m_tls->appPassword());
        // An empty name clears the field, so the connection is tried without TLS and this server,
        // which requires a secure transport, turns it away.
        typeInto(w->edtCertificadoCA, ca.isEmpty() ? QString() : m_certs.filePath(ca));
        QTest::mouseClick(w->btnTestar, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        // Comparing the two truth values covers both directions: success where it is expected, and
        // no success where the CA is wrong or missing.
        QCOMPARE(boxes.boxes[0].text == QStringLiteral("Conexão Efetuada Com Sucesso!"), reached);
        QCOMPARE(int(boxes.boxes[0].icon), int(reached ? QMessageBox::Information : QMessageBox::Critical));
        if (!sentence.isEmpty())
            QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("Não foi Possível Conectar ao Banco de Dados!\r\r"
                                                                   "Descrição do Erro: \r")
                                                    + sentence + QStringLiteral("\r\rDetalhe: ")),
                     qPrintable(boxes.boxes[0].text));
    }

    // While the server keeps the test waiting the window paints, shows its
    // busy panel and does not take "Testar" again.
    void testarKeepsTheWindowAlive()
    {
        BoxAnswerer boxes;
        auto w = openWindow();
        typeAccount(w.get(), QStringLiteral("tavrel_app"), m_server.appPassword());
        QElapsedTimer clock;
        qint64 last = 0, longestGap = 0;
        bool busySeen = false, idleWhileBusy = false;
        int firstFrame = -1, lastFrame = -1;
        QTimer ticks;
        // This timer lives in the GUI thread, so it ticks only while the window's events are being
        // handled. A blocked window shows up as a long gap between two ticks.
        connect(&ticks, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
            // The gap is measured before this return, so a freeze before the busy panel appears
            // counts as well.
            if (!w->Panel1->isVisible())
                return;
            busySeen = true;
            // Once true it stays true: a single tick that finds either button enabled during the
            // wait is enough to fail the test.
            idleWhileBusy = idleWhileBusy || w->btnTestar->isEnabled() || w->btnSalvar->isEnabled();
            if (firstFrame < 0)
                firstFrame = w->RxGIFAnimator1->currentFrame();
            lastFrame = w->RxGIFAnimator1->currentFrame();
            // The server has to be resumed from inside the tick, because the click below does not
            // return until the connection test has ended. The 800 ms give the animation time to
            // move on and the ticks time to measure the gaps.
            if (now > 800)
                m_server.resume();
        });
        // Paused before the click, so that the connection attempt meets a server that does not
        // answer. The clock starts before the ticks because the first gap is counted from zero.
        m_server.pause();
        clock.start();
        ticks.start(10);
        QTest::mouseClick(w->btnTestar, Qt::LeftButton);
        ticks.stop();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Conexão Efetuada Com Sucesso!"));
        QVERIFY(busySeen);
        QVERIFY(!idleWhileBusy);
        QVERIFY2(lastFrame != firstFrame, "the busy animation stood still");
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
        QVERIFY(w->Panel1->isHidden());
        QVERIFY(w->btnTestar->isEnabled());
    }

    // A refused value: its message, the focus on its field, and neither a
    // connection nor a file written.
    void badInputIsRefused_data()
    {
        // Eight bad values, each tried with both buttons, make sixteen rows. The ports 0 and 65536
        // lie just outside the accepted range of 1 to 65535.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("save");
        const QString port = QStringLiteral("Porta inválida! Informe um número de 1 a 65535.");
        const QString missingCa = QStringLiteral("/sem/ca.pem");
        const struct
        {
            const char *name, *field;
            QString typed, message;
        } cases[] = {
            {"port 0", "edtPorta", "0", port},
            {"port 65536", "edtPorta", "65536", port},
            {"port abc", "edtPorta", "abc", port},
            {"port empty", "edtPorta", "", port},
            {"empty server", "edtServidor", "", "Informe o Servidor!"},
            {"empty database", "edtBanco", "", "Informe o Banco de Dados!"},
            {"empty user", "edtUsuario", "", "Informe o Usuário!"},
            {"missing CA file", "edtCertificadoCA", missingCa, "Arquivo do Certificado CA não encontrado:\r" + missingCa},
        };
        for (bool save : {false, true})
            for (const auto &c : cases)
                QTest::addRow("%s, %s", save ? "Salvar" : "Testar", c.name) << c.field << c.typed << c.message << save;
    }
    void badInputIsRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, save);
        // A complete file fills the other fields with valid values, so the one value typed below
        // is the only reason for a refusal.
        writeFile(fullFile(), 0644);
        const QByteArray before = readAll(m_settings);
        BoxAnswerer boxes;
        auto w = openWindow();
        auto *edit = w->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        typeInto(edit, typed);
        // Read after the window is open, so that only what the click does can change the count.
        const int connectionsBefore = connections();
        QTest::mouseClick(save ? w->btnSalvar : w->btnTestar, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, message);
        QCOMPARE(int(boxes.boxes[0].icon), int(QMessageBox::Warning));
        // This asks the window for its own focus widget, which it remembers even while another
        // window, such as the message box just closed, is the active one.
        QCOMPARE(w->focusWidget(), edit);
        QVERIFY(w->isVisible());
        QCOMPARE(connections(), connectionsBefore);
        QCOMPARE(readAll(m_settings), before);
        QCOMPARE(fileMode(m_settings), 0644);
    }

    // The CA file is chosen with the program's file dialog, by mouse or by
    // Enter on the focused button; cancelling keeps the field.
    void certificateIsPicked()
    {
        // The lambda holds both locals by reference: each request is kept for checking, and
        // changing answer later changes what the next dialog call returns.
        QList<FileDialogs::OpenRequest> asked;
        QString answer = m_ca;
        FileDialogs::setOpenTestAnswer([&](const FileDialogs::OpenRequest &r) {
            asked << r;
            return answer;
        });
        auto w = openWindow();
        QTest::mouseClick(w->btnCertificadoCA, Qt::LeftButton);
        QCOMPARE(w->edtCertificadoCA->text(), m_ca);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("Selecione o Certificado CA"));
        QVERIFY(FileDialogs::toQtFilter(asked[0].filter).startsWith(QStringLiteral("Certificados (*.pem *.crt *.cer)")));

        // An empty answer stands for a cancelled dialog.
        answer.clear();
        QTest::mouseClick(w->edtCertificadoCA, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->btnCertificadoCA);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(asked.size(), 2);
        // The second dialog starts from the path already in the field, and after the cancel that
        // path must still be there.
        QCOMPARE(asked[1].startPath, m_ca);
        QCOMPARE(w->edtCertificadoCA->text(), m_ca);
    }

    // Where load() takes the password from, when no keyring can be reached.
    void passwordPlaceInTheFile_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("password"); // null: load() fails
        QTest::addColumn<QString>("failure");
        // The comma checks that the value is read whole: Qt's own INI format takes an unquoted
        // comma as the separator of a list, whose text would not be "p,1".
        QTest::newRow("in the file") << QByteArray("password=p,1\n") << "p,1" << "";
        QTest::newRow("the file's wins over the keyring") << QByteArray("password=p,1\npassword_store=keyring\n") << "p,1"
                                                          << "";
        // The expected password is empty but not null, so load() must succeed here. A file with no
        // password at all is no error.
        QTest::newRow("none at all") << QByteArray() << "" << "";
        QTest::newRow("keyring unreachable") << QByteArray("password_store=keyring\n") << QString()
                                             << "Não foi possível ler a senha do chaveiro do sistema: ";
        QTest::newRow("unknown place") << QByteArray("password_store=cofre\n") << QString()
                                       << "Local da senha (database/password_store) inválido";
    }
    void passwordPlaceInTheFile()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, password);
        QFETCH(QString, failure);
        writeFile("[database]\nhost=h\nuser=app\n" + lines);
        QString error;
        Settings s;
        try {
            // A failed load() leaves s as it was, so in that case only the message is checked.
            s = Settings::load();
        } catch (const Failure &f) {
            error = f.message();
        }
        if (password.isNull()) {
            // Only the beginning is compared, since the reason that follows an unreachable keyring
            // comes from outside the program.
            QVERIFY2(error.startsWith(failure), qPrintable(error));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(s.dbPassword, password);
        }
    }

    // The same program again, inside a session bus of its own: with an
    // unlocked keyring the password goes there; with a locked one, with a
    // keyring daemon that has no default collection and with no keyring on
    // the bus it stays in the file, the window says so and nothing is asked
    // of the keyring that could prompt.
    void keyringSessions_data()
    {
        // Named in the child through an environment variable, the mode tells
        // KeyringSession::initTestCase() how to prepare the keyring. The order of the cases in a
        // row matters where a later one uses what an earlier one saved.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("start"); // shell run before the program, which it execs
        QTest::addColumn<QStringList>("cases");
        // An empty password would make the daemon ask for one on screen.
        const QString unlocked = QStringLiteral(
            "printf tavrel | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"");
        QTest::newRow("unlocked") << "unlocked" << unlocked
                                  << QStringList{"salvarPutsThePasswordInTheKeyring", "windowShowsTheKeptPassword",
                                                 "lostEntryIsReported"};
        // Started unlocked like the row above: the daemon first needs a default collection, which
        // the child's initTestCase() then locks.
        QTest::newRow("locked") << "locked" << unlocked
                                << QStringList{"salvarKeepsThePasswordInTheFile", "lockedKeyringIsNotRead"};
        QTest::newRow("no default collection")
            << "none" << "gnome-keyring-daemon --start --components=secrets >/dev/null && exec \"$@\""
            << QStringList{"salvarKeepsThePasswordInTheFile"};
        // Nothing is started before the program, so no one on the new bus offers a keyring.
        QTest::newRow("no keyring on the bus") << "absent" << "exec \"$@\""
                                               << QStringList{"salvarKeepsThePasswordInTheFile"};
    }
    void keyringSessions()
    {
        QFETCH(QString, mode);
        QFETCH(QString, start);
        QFETCH(QStringList, cases);
        // The child needs these tools for its bus, its keyring and its checks. If one is missing
        // the row is skipped, not failed.
        for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "dbus-monitor", "gdbus"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 missing: only the file keeps the password (tested above)")
                                     .arg(QLatin1String(tool))));

        // The daemon keeps its keyrings under this home, never the user's.
        QTemporaryDir home;
        for (const char *sub : {"run", "data", "config", "cache"})
            QVERIFY(QDir(home.path()).mkpath(QLatin1String(sub)));
        // The runtime directory has to belong to its user alone; mkpath() leaves the mode to the
        // umask.
        QVERIFY(QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                | QFileDevice::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The bus address set in initTestCase() leads nowhere and must give way to the one
        // dbus-run-session provides. Without the display variables a keyring prompt cannot reach
        // the screen of whoever runs the tests, and the child chooses its own settings path.
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "TAVREL_SETTINGS"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath("run"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath("cache"));
        // This variable makes main() run KeyringSession. Without it the child would run
        // TestConexao again, and with it this very test.
        env.insert(QStringLiteral("TAVREL_KEYRING_SESSION"), mode);
        // The child starts no database of its own: it connects to the server of this process,
        // which must stay up until the child has ended.
        env.insert(QStringLiteral("TAVREL_TEST_DB_PORT"), QString::number(m_server.port()));

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The word after the script becomes the shell's $0, so "$@" expands to this program's path
        // and the names of the cases, and Qt Test then runs just those. As the script ends in
        // exec, the program takes the shell's place and its exit code is the one passed back.
        child.start(QStringLiteral("dbus-run-session"),
                    QStringList{"--", "sh", "-c", start, "sh", QCoreApplication::applicationFilePath()} + cases);
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(240000), "the keyring session did not end");
        const QString out = QString::fromLocal8Bit(child.readAll());
        // A child that skips in its initTestCase() also ends with code 0, so the skip has to be
        // found in its output. The line is cut out up to its end and given as the reason here.
        const qsizetype skip = out.indexOf(QStringLiteral("SKIP   : "));
        if (skip >= 0)
            QSKIP(qPrintable(QStringLiteral("no keyring in the session: ") + out.mid(skip, out.indexOf(u'\n', skip) - skip)));
        // Qt Test returns the number of failures, so zero means that none was recorded.
        const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        // A failure's message is cut short: the session's whole output first.
        if (!passed)
            qInfo().noquote() << out;
        QVERIFY2(passed, "the keyring session failed");
        // The exit code alone does not show that a case ran, so each one must have its own PASS
        // line.
        for (const QString &name : std::as_const(cases))
            QVERIFY2(out.contains(QStringLiteral("PASS   : KeyringSession::%1()").arg(name)), qPrintable(out));
    }
};

// Every message on the session bus, from dbus-monitor: what the program
// asked of the keyring.
class BusWatch
{
public:
    // waitForStarted() says only that the process is there, not that it already receives messages.
    // sync() waits until it has shown one.
    bool start()
    {
        m_monitor.setProcessChannelMode(QProcess::MergedChannels);
        m_monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session")});
        return m_monitor.waitForStarted(10000) && sync();
    }
    ~BusWatch()
    {
        // The process must have ended before the QProcess member is destroyed.
        m_monitor.kill();
        m_monitor.waitForFinished(5000);
    }

    // Waits until the monitor has shown a call made now, so that every
    // earlier message is in the text. The call is made again every second:
    // a monitor just started may not yet be one when the first is sent.
    bool sync()
    {
        // A new number for each call, so that a mark left in the text by an earlier sync() does
        // not end this one too soon.
        const QString mark = QStringLiteral("tavrel.mark%1").arg(++m_marks);
        for (int attempt = 0; attempt < 30; ++attempt) {
            // A harmless question to the bus itself: whether anyone owns a name that is really the
            // mark. The monitor prints the argument, which is how the mark gets into the text.
            QProcess::execute(QStringLiteral("gdbus"),
                              {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", mark});
            // Output from the monitor is added to the text as it comes, for up to a second. Then
            // the outer loop repeats the call, thirty times at the most.
            const bool shown = QTest::qWaitFor(
                [&] {
                    m_monitor.waitForReadyRead(100);
                    m_text += QString::fromUtf8(m_monitor.readAll());
                    return m_text.contains(mark);
                },
                1000);
            if (shown)
                return true;
        }
        return false;
    }

    // The calls that unlock, create, search or prompt: what a keyring
    // answers with a window of its own, or what comes before it.
    QStringList keyringCalls() const
    {
        // Call sync() first, or messages that the monitor has not yet passed on are missed. The
        // text is kept from start() on, so calls of earlier cases count too. The line end in the
        // search keeps a longer member name with the same beginning from matching.
        QStringList found;
        for (const char *member : {"Unlock", "CreateCollection", "CreateItem", "SearchItems", "OpenSession", "Prompt",
                                   "GetSecrets"})
            if (m_text.contains(QStringLiteral("member=%1\n").arg(QLatin1String(member))))
                found << QLatin1String(member);
        return found;
    }

private:
    QProcess m_monitor;
    QString m_text;
    int m_marks = 0;
};

// Runs only inside the session bus that keyringSessions makes.
class KeyringSession : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // One path for the whole session, unlike in TestConexao: windowShowsTheKeptPassword() and
    // lostEntryIsReported() need the file and the keyring entry that
    // salvarPutsThePasswordInTheKeyring() left behind.
    QString m_settings;
    QString m_password;
    QString m_mode;
    int m_port = 0;
    // Stays null in the "unlocked" mode, where initTestCase() returns before making it, so the
    // cases of that mode must not use it.
    std::unique_ptr<BusWatch> m_bus;

    // Built by the program's own function from the account, the host, the port and the database
    // that the tests type, so the tools below look for the same entry that the window stores.
    QString entry() const
    {
        return Keyring::entryFor(QStringLiteral("tavrel_app"), QStringLiteral("127.0.0.1"), m_port,
                                 QStringLiteral("tavrel"));
    }

    // Gives what the tool printed and ignores its exit code: a failed lookup is simply an empty
    // text, which then fails the caller's comparison.
    static QString secretTool(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("secret-tool"), args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Replies come in the tool's own notation, such as "(<true>,)" for a property that is true.
    // The line end is trimmed so that they can be compared whole; a failed call gives an empty
    // text.
    static QString gdbus(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("gdbus"), QStringList{"call", "--session"} + args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Reading a property goes over the bus as a Get call, which is not among the names that
    // keyringCalls() looks for, so this check does not disturb the one for prompts.
    static QString defaultLocked()
    {
        return gdbus({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets/aliases/default",
                      "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"});
    }

    // Opens a database connection from the saved settings and gives the failure's message, or an
    // empty text when it opened.
    static QString connectError()
    {
        SqlConnection c;
        try {
            c.open();
        } catch (const Failure &f) {
            return f.message();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        m_mode = qEnvironmentVariable("TAVREL_KEYRING_SESSION");
        m_port = qEnvironmentVariableIntValue("TAVREL_TEST_DB_PORT");
        // The value is 0 when the variable is missing or is no number, as when the session is
        // started by hand.
        QVERIFY(m_port > 0);
        // This server object is never started; it is only asked for the password. That works as
        // long as appPassword() gives the same value here as in the parent, whose server is the
        // one connected to.
        m_password = TestServer().appPassword();
        m_settings = m_dir.filePath("config/tavrel.ini");
        qputenv("TAVREL_SETTINGS", QFile::encodeName(m_settings));
        if (m_mode == QLatin1String("unlocked")) {
            QString error;
            // A trial entry shows whether this keyring accepts passwords at all. If not, the skip
            // here is found by keyringSessions() in the output and passed on.
            if (!Keyring::store(QStringLiteral("probe"), QStringLiteral("probe"), &error))
                QSKIP(qPrintable(QStringLiteral("the keyring takes no password: ") + error));
            return;
        }
        if (m_mode == QLatin1String("locked")) {
            const QString collection = gdbus({"--dest", "org.freedesktop.secrets", "--object-path",
                                              "/org/freedesktop/secrets", "--method",
                                              "org.freedesktop.Secret.Service.ReadAlias", "default"});
            // The reply holds the collection's path between quotes. When no default exists the
            // service answers with the path "/", which this pattern does not match, so found stays
            // empty and the session is skipped.
            const QRegularExpression path(QStringLiteral("'(/org/freedesktop/secrets/collection/[^']+)'"));
            const QString found = path.match(collection).captured(1);
            if (found.isEmpty())
                QSKIP(qPrintable(QStringLiteral("the keyring made no default collection: ") + collection));
            gdbus({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets", "--method",
                   "org.freedesktop.Secret.Service.Lock", QStringLiteral("['%1']").arg(found)});
            // Without this check a lock that failed would let the cases run against an open
            // keyring.
            QCOMPARE(defaultLocked(), QStringLiteral("(<true>,)"));
        }
        // Started after the preparation above, so the calls that lock the collection are not taken
        // for the program's.
        m_bus = std::make_unique<BusWatch>();
        QVERIFY2(m_bus->start(), "dbus-monitor shows nothing");
    }

    // The first case of its row: the two that follow build on the entry and the file it saves.
    void salvarPutsThePasswordInTheKeyring()
    {
        BoxAnswerer boxes;
        TfrmConexao w;
        w.show();
        QApplication::setActiveWindow(&w);
        typeInto(w.edtServidor, QStringLiteral("127.0.0.1"));
        typeInto(w.edtPorta, QString::number(m_port));
        typeInto(w.edtUsuario, QStringLiteral("tavrel_app"));
        typeInto(w.edtSenha, m_password);
        QTest::mouseClick(w.btnSalvar, Qt::LeftButton);
        // No box at all: the notice about the password in the file belongs to the other outcome.
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(w.result(), int(QDialog::Accepted));

        // The entry is looked up with a separate tool, so a mistake shared by the program's
        // storing and reading would still be noticed.
        QCOMPARE(secretTool({"lookup", "user", entry(), "server", "tavrel", "type", "plaintext"}), m_password);
        const QSettings ini(m_settings, Settings::fileFormat());
        QVERIFY(!ini.contains(QStringLiteral("database/password")));
        QCOMPARE(ini.value(QStringLiteral("database/password_store")).toString(), QStringLiteral("keyring"));
        // Searching the raw bytes also finds the password under any other key or in a comment,
        // which the check of the one key would miss.
        QVERIFY(!readAll(m_settings).contains(m_password.toUtf8()));
        QCOMPARE(fileMode(m_settings), 0600);

        // Read back on the GUI thread, then by the connection's own thread.
        QCOMPARE(Settings::load().dbPassword, m_password);
        const QString error = connectError();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void windowShowsTheKeptPassword()
    {
        // The file holds only password_store=keyring, so the text in this field must have come
        // from the keyring.
        TfrmConexao w;
        QCOMPARE(w.edtSenha->text(), m_password);
        QCOMPARE(w.edtSenha->echoMode(), QLineEdit::Password);
        QVERIFY(w.edtSenha->placeholderText().isEmpty());
    }

    void lostEntryIsReported()
    {
        // Only the keyring entry is removed. The file still points to the keyring, and the
        // password must not silently become empty.
        secretTool({"clear", "user", entry(), "server", "tavrel"});
        const QString prefix = QStringLiteral("Não foi possível ler a senha do chaveiro do sistema: ");
        QString error;
        try {
            Settings::load();
        } catch (const Failure &f) {
            error = f.message();
        }
        QVERIFY2(error.startsWith(prefix), qPrintable(error));
        error = connectError();
        QVERIFY2(error.startsWith(prefix), qPrintable(error));
        // The window still opens when the entry is gone, so that the password can be typed again.
        // The hint in the empty field distinguishes this from a password that was read, for which
        // windowShowsTheKeptPassword() expects no hint.
        TfrmConexao w;
        QVERIFY(w.edtSenha->text().isEmpty());
        QVERIFY(!w.edtSenha->placeholderText().isEmpty());
    }

    // No keyring to take it without a prompt: the file keeps the password,
    // the window says so, the sign-in can follow, and the keyring was
    // asked nothing that opens a window of its own (nor started).
    void salvarKeepsThePasswordInTheFile()
    {
        // Shared by the locked, the none and the absent modes, which differ only in the checks at
        // the end.
        BoxAnswerer boxes;
        TfrmConexao w;
        w.show();
        QApplication::setActiveWindow(&w);
        typeInto(w.edtServidor, QStringLiteral("127.0.0.1"));
        typeInto(w.edtPorta, QString::number(m_port));
        typeInto(w.edtUsuario, QStringLiteral("tavrel_app"));
        typeInto(w.edtSenha, m_password);
        QTest::mouseClick(w.btnSalvar, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, kPasswordInFile);
        QCOMPARE(int(boxes.boxes[0].icon), int(QMessageBox::Information));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());

        QCOMPARE(keysOf(m_settings).value(QStringLiteral("database/password")), m_password);
        // A password_store key left beside the password would name a place where it was never put.
        QVERIFY(!keysOf(m_settings).contains(QStringLiteral("database/password_store")));
        QCOMPARE(fileMode(m_settings), 0600);
        const QString error = connectError();
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // Brings the messages of the save and of the connection into the text before the list of
        // calls is judged empty.
        QVERIFY(m_bus->sync());
        QCOMPARE(m_bus->keyringCalls(), QStringList());
        if (m_mode == QLatin1String("locked"))
            QCOMPARE(defaultLocked(), QStringLiteral("(<true>,)"));
        // The bus can start a service when someone calls its name. That the name still has no
        // owner shows that the program's question did not start a keyring.
        if (m_mode == QLatin1String("absent"))
            QCOMPARE(gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                            "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"}),
                     QStringLiteral("(false,)"));
    }

    // A password kept in a keyring that is locked now is not read: the
    // window and the connection say why, and no prompt is asked for.
    void lockedKeyringIsNotRead()
    {
        // Written by hand, so this case does not depend on what the one before it saved. The file
        // claims a keyring password that the locked collection cannot give.
        QFile f(m_settings);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[database]\nhost=127.0.0.1\nport=" + QByteArray::number(m_port)
                + "\nname=tavrel\nuser=tavrel_app\npassword_store=keyring\n");
        f.close();
        const QString why = QStringLiteral("o chaveiro padrão está bloqueado");
        {
            TfrmConexao w;
            QVERIFY(w.edtSenha->text().isEmpty());
            QVERIFY(!w.edtSenha->placeholderText().isEmpty());
            // The reason goes at the end of the field's tool tip, and it is the same text that
            // ends the connection's message below.
            QVERIFY2(w.edtSenha->toolTip().endsWith(why), qPrintable(w.edtSenha->toolTip()));
        }
        QCOMPARE(connectError(), QStringLiteral("Não foi possível ler a senha do chaveiro do sistema: ") + why);
        QVERIFY(m_bus->sync());
        QCOMPARE(m_bus->keyringCalls(), QStringList());
        // Still locked: neither the window nor the connection opened the collection in order to
        // read from it.
        QCOMPARE(defaultLocked(), QStringLiteral("(<true>,)"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Fixes the resolution at 96 dpi, so that font sizes and the layout that follows from them do
    // not depend on the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Set only by keyringSessions() for its child. The case names it passes are in argv and reach
    // Qt Test through qExec().
    if (qEnvironmentVariableIsSet("TAVREL_KEYRING_SESSION")) {
        KeyringSession session;
        return QTest::qExec(&session, argc, argv);
    }
    TestConexao test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_conexao.moc"
