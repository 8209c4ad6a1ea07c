// The program under faults of the server, the echo service and the disk:
// each failure shows its own message, the program goes on, nothing half
// written is left behind.
#include "Application.h"
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "DateEdit.h"
#include "DirectoryEdit.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "LookupComboBox.h"
#include "Session.h"
#include "SqlQuery.h"
#include "StatusBar.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "WebEngineSetup.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"
#include "untRelNotas.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace {

const QString kCompany = QStringLiteral("12.345.678/0001-95");
const QString kGeneral = QStringLiteral(
    "Não foi possível Executar a Operação.\r\rContate a Tavrel - Fone (00) 0000-0000\r\rDescrição o Erro: \r");

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
    TestServer m_server;
    FakeHttp m_echo;
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;

    void fixture()
    {
        m_server.resetSchema();
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', 'Padaria')").arg(kCompany),
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1')").arg(kCompany),
            // Three approved notes of three months, 400 KB each.
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                           " SELECT '%1', CONCAT('K', seq), '1,00', 'APROVADA', DATE('2026-12-15') - INTERVAL seq MONTH,"
                           " '10:00:00', 'P', seq, 'R', REPEAT(CONCAT('<x>', seq, '</x>'), 50000) FROM seq_1_to_3")
                .arg(kCompany),
        });
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
    }

    bool signIn() { return Session::signIn(QStringLiteral("JOAO"), QStringLiteral("S1")); }

    void openMain()
    {
        m_main = Session::openMainForYear2026();
        QVERIFY(m_main);
        m_boxes->clear();
    }

private slots:
    void initTestCase()
    {
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        m_server.start();
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
    }

    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        if (!m_server.isRunning())
            m_server.start();
        fixture();
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        m_boxes->clear();
    }

    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
        if (!m_server.isRunning())
            m_server.start();
    }

    void serverKilledDuringTheAccessLogTransaction()
    {
        // The echo request runs inside the open transaction; the server dies
        // while it waits.
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4", 1500});
        QTimer::singleShot(700, [this] { m_server.kill(); });
        QVERIFY(!signIn());
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY2(m_boxes->boxes[0].text.startsWith(kGeneral), qPrintable(m_boxes->boxes[0].text));
        m_server.start();
        QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM tavrel.LOG_CONTADOR").toInt(), 0);
        // The next attempt signs in and logs once.
        m_boxes->clear();
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        QVERIFY(signIn());
        QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM tavrel.LOG_CONTADOR").toInt(), 1);
    }

    void serverKilledBeforeEachStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("search") << 0 << "Houve um erro durante o Processamento.!\r\rComunique ao Administrador." << "Erro";
        QTest::newRow("company refresh") << 1 << "Não foiPossível Atualizar Empresas!\r\rContate Administrador!" << "Erro";
        // The report's boxes are all warnings.
        QTest::newRow("report") << 2 << "Houve um Erro Durante o Processamento!\r\rErro: " << "Aviso";
    }
    void serverKilledBeforeEachStep()
    {
        QFETCH(int, step);
        QFETCH(QString, message);
        QFETCH(QString, title);
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        m_main->cxButton1Click();
        QVERIFY(dm->ClientDataSet->isOpen());
        m_boxes->clear();
        m_server.kill();
        if (step == 0) {
            m_main->cxButton1Click();
            QVERIFY(!dm->ClientDataSet->isOpen());
        } else if (step == 1) {
            m_main->SpeedButton1Click();
        } else {
            QTimer::singleShot(50, m_main, [] {
                if (!frmRelatorio)
                    return;
                frmRelatorio->DateEdit1->setDate(QDate(2026, 1, 1));
                frmRelatorio->DateEdit2->setDate(QDate(2026, 12, 31));
                frmRelatorio->cxButton3Click();
                frmRelatorio->close();
            });
            frmRelatorio = new TfrmRelatorio(m_main);
            frmRelatorio->exec();
        }
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY2(m_boxes->boxes[0].text.startsWith(message), qPrintable(m_boxes->boxes[0].text));
        QCOMPARE(m_boxes->boxes[0].title, title);
        // The program goes on: the window answers and the other features
        // see no result where the search failed.
        QVERIFY(m_main->isVisible());
        m_boxes->clear();
        if (step == 0) {
            m_main->cxButton4Click();
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Consulta não Retornou Dados!"));
        }
    }

    void echoFaultsAreBounded_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("trickle");
        QTest::addColumn<int>("status");
        QTest::newRow("silent over 3 s") << 3500 << 0 << 200;
        QTest::newRow("trickling a byte a second") << 0 << 1000 << 200;
        QTest::newRow("status 500") << 0 << 0 << 500;
    }
    void echoFaultsAreBounded()
    {
        QFETCH(int, delay);
        QFETCH(int, trickle);
        QFETCH(int, status);
        m_echo.setAnswer({status, status == 500 ? "Internal Server Error" : "OK", "text/plain", QByteArray(100, '7'), delay, trickle});
        QElapsedTimer t;
        t.start();
        QVERIFY(signIn());
        // Far below what a trickle of 100 bytes would take.
        QVERIFY(t.elapsed() < 60000);
        const QString ip = m_server.scalar("SELECT IP_EXTERNO FROM tavrel.LOG_CONTADOR").toString();
        QVERIFY2(!ip.isEmpty() && ip != QString(100, u'7'), qPrintable(ip));
    }

    void batchIntoAFullDisk()
    {
        if (geteuid() != 0)
            QSKIP("a small tmpfs needs root; the full-disk case runs in CI as root");
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("pequeno"));
        QDir().mkpath(mount);
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=512k", "tmpfs", mount}) != 0)
            QSKIP("mounting a tmpfs is not allowed on this machine");
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount}); });
        // A good older copy of the oldest note's file sits where the batch
        // will fail to write.
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        m_main->cxButton1Click();
        QDir(mount).mkpath(QStringLiteral("12345678000195/092026"));
        QFile old(mount + QStringLiteral("/12345678000195/092026/K3-Nfe.xml"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("<old/>");
        old.close();
        m_main->DirectoryEdit1->setText(mount);
        m_main->Image5Click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Erro"));
        const QStringList files = filesUnder(mount, false);
        // The first note fits, the second does not: nothing truncated stays,
        // and the older file is untouched.
        QVERIFY2(files.contains(QStringLiteral("12345678000195/112026/K1-Nfe.xml")), qPrintable(files.join(u',')));
        QVERIFY(!files.contains(QStringLiteral("12345678000195/102026/K2-Nfe.xml")));
        for (const QString &f : files)
            QVERIFY2(f.endsWith(QStringLiteral("-Nfe.xml")), qPrintable(f));
        QFile check(mount + QStringLiteral("/12345678000195/092026/K3-Nfe.xml"));
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("<old/>"));
        QFile first(mount + QStringLiteral("/12345678000195/112026/K1-Nfe.xml"));
        QCOMPARE(first.size(), qint64(8 * 50000));
    }

    void exportIntoAFullDiskKeepsTheOldFile()
    {
        if (geteuid() != 0)
            QSKIP("a small tmpfs needs root");
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("pequeno"));
        QDir().mkpath(mount);
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount}) != 0)
            QSKIP("mounting a tmpfs is not allowed on this machine");
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount}); });
        // Fill the disk but for a little, then keep a good file there.
        QFile filler(mount + QStringLiteral("/filler"));
        filler.open(QIODevice::WriteOnly);
        filler.write(QByteArray(48 * 1024, 'f'));
        filler.close();
        QFile old(mount + QStringLiteral("/notas.html"));
        old.open(QIODevice::WriteOnly);
        old.write("<p>antigo</p>");
        old.close();
        // Enough notes that their web page cannot fit in what is left.
        m_server.exec(QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO)"
                                     " SELECT '%1', LPAD(seq, 44, '3'), '2,00', 'APROVADA', '2026-06-01', '10:00:00', LPAD(seq, 15, '1'),"
                                     " seq, LPAD(seq, 15, '2') FROM seq_1_to_2000")
                          .arg(kCompany));
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        m_main->cxButton1Click();
        m_main->RadioButton4->setChecked(true);
        FileDialogs::setTestAnswer([&](const FileDialogs::SaveRequest &) { return mount + QStringLiteral("/notas.html"); });
        auto noAnswer = qScopeGuard([] { FileDialogs::setTestAnswer({}); });
        m_main->cxButton4->click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, applicationTitle());
        QFile check(mount + QStringLiteral("/notas.html"));
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("<p>antigo</p>"));
        QCOMPARE(filesUnder(mount, false), (QStringList{"filler", "notas.html"}));
    }
};

int main(int argc, char **argv)
{
    prepareWebEngine();
    QApplication app(argc, argv);
    TestFaults t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_faults.moc"
