/*
 * Runs the main window against a test database server and a local HTTP server, and checks its
 * header, company lookup, note list, keys and resizing. Each test row starts from a rebuilt schema
 * with one accountant and three linked companies, signs in, and only then creates the window.
 * Tests act through clicks and keys or call a handler directly, then read the labels, dm and the
 * global CnpjDigitos. Message boxes are collected in m_boxes. Two free functions at the top
 * measure where label texts are drawn, so that overlaps are reported by name.
 */
#include "Application.h"
#include "BoxAnswerer.h"
#include "Clicks.h"
#include "CachedDataSet.h"
#include "DateEdit.h"
#include "FakeHttp.h"
#include "LookupComboBox.h"
#include "Session.h"
#include "SqlQuery.h"
#include "StatusBar.h"
#include "TestServer.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"
#include "untRelNotas.h"
#include "untConferencia.h"
#include "XmlFiles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>


// Where a label draws its text, as its alignment places it.
QRect textRect(const QLabel *label)
{
    // The text size is cut to the label's contents, so a text too wide counts as filling the label
    // and not as leaving it. The result is in the coordinates of the label's parent. For a
    // frameless label of 100 by 20 at (10, 30), a text of 40 by 14 aligned right and centred
    // vertically gives (70, 33) with size 40 by 14.
    const QFontMetrics fm(label->font());
    const QSize text(fm.horizontalAdvance(label->text()), fm.height());
    return QStyle::alignedRect(Qt::LeftToRight, label->alignment(), text.boundedTo(label->contentsRect().size()),
        label->contentsRect())
        .translated(label->pos());
}

// Every text of every box of the window, and the button beside the notice,
// against the room the style keeps inside the box's frame and below its
// title.
QStringList crossings(const QWidget *window)
{
    // One line per problem found; an empty list means the window passes.
    QStringList out;
    for (const QGroupBox *box : window->findChildren<QGroupBox *>()) {
        // Boxes on a hidden card are skipped, so a caller who wants them measured must show the
        // card first.
        if (!box->isVisibleTo(window))
            continue;
        // In the box's own coordinates, the same ones its direct children use for their positions.
        const QRect room = box->contentsRect();
        QList<QPair<QString, QRect>> drawnSoFar;
        // Direct children only: a deeper widget has its position relative to another parent and
        // could not be compared with this room.
        for (const QWidget *c : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!c->isVisibleTo(window))
                continue;
            const auto *label = qobject_cast<const QLabel *>(c);
            QRect drawn;
            // Labels without text draw nothing that could cross, and other controls are left out
            // except the one button named here.
            if (label && !label->text().isEmpty())
                drawn = textRect(label);
            else if (c->objectName() == u"btnConferencia")
                drawn = c->geometry();
            else
                continue;
            if (!room.contains(drawn))
                out << QStringLiteral("%1 in %2: (%3,%4 %5x%6) outside (%7,%8 %9x%10)")
                           .arg(c->objectName(), box->objectName())
                           .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())
                           .arg(room.x()).arg(room.y()).arg(room.width()).arg(room.height());
            // Nor over one another.
            for (const auto &[name, other] : std::as_const(drawnSoFar))
                if (other.intersects(drawn))
                    out << QStringLiteral("%1 over %2 in %3").arg(c->objectName(), name, box->objectName());
            // Added after the comparison, so no item is compared with itself and each pair is
            // compared once. The list starts empty for each box.
            drawnSoFar.append({ c->objectName(), drawn });
        }
    }
    return out;
}

// The server, the HTTP answerer, dm and m_boxes last for the whole run; m_main is replaced for
// each test row. Anything a test changes in the long-lived ones must be put back by the test, by
// init or by cleanup.
class TestMainWindow : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Its address goes into the settings in init, so it must stay alive as long as windows are
    // being created.
    FakeHttp m_echo;
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;

    // A failed QVERIFY returns from this helper only. The test is marked as failed, but the caller
    // goes on with its next line.
    void signIn() { QVERIFY(Session::signIn(QStringLiteral("JOAO"), QStringLiteral("S1"))); }
    // Passing means that the choice was made in the lookup, not that the company's data could be
    // read: failedChoiceLeavesNothingStale uses it with the table locked.
    void choose(const QString &cnpj) { QVERIFY(Session::chooseCompany(m_main, cnpj)); }

    // Closes the open list with a key, as a person does, and waits for the choice.
    void closeListWith(Qt::Key key)
    {
        LookupComboBox *c = m_main->cxLookupComboBox1;
        // Connected before the list opens, so a signal sent during the key press itself is counted
        // too.
        QSignalSpy closed(c, &LookupComboBox::closeUp);
        Clicks::openList(c);
        // The key goes to the list's view, which handles the keys while the list is open, and not
        // to the combo box.
        QTest::keyClick(c->view(), key);
        QVERIFY(QTest::qWaitFor([&] { return closed.count() > 0; }, 10000));
    }

    // Rows of the query stand in the same order as rows of the list;
    // everyWayOfChoosingTakesTheShownCompany depends on that.
    QString listedCnpj(int row) { return dm->qryEmpresa->field(row, u"CNP_EMPRESA").asString(); }

    void openSomeNotes()
    {
        // One constant row without any table, so a note list can be open without invoices in the
        // database. Tests use the open data set as a marker: a company choice that ran leaves it
        // closed.
        dm->SQLDataSet1->setSql(QStringLiteral(
            "SELECT 'A' AS CNPJ, 'K' AS CHAVE, 1.5 AS VALOR, 'APROVADA' AS TIPO, CURDATE() AS DATA, '10:00:00' AS HORA,"
            " 'P' AS PROTOCOLO, 1 AS NUMERO, 'R' AS RECIBO, NULL AS XML"));
        dm->ClientDataSet->open();
        QVERIFY(dm->ClientDataSet->isOpen());
    }

private slots:
    void initTestCase()
    {
        // failedChoiceLeavesNothingStale expects this title on the error box.
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        m_server.start();
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
    }

    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        // Removes what the previous row inserted or deleted, so the fixed ids and company numbers
        // below can be inserted again.
        m_server.resetSchema();
        // The three companies cover different numbers: one with plain digits and punctuation, one
        // without a single digit and with null columns, and one containing letters.
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
            "INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE, FONE, INSCR_ESTADUAL, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, CEP) VALUES"
            " ('12.345.678/0001-95', 'Padaria São João ltda', '(11) 1234-5678', '123.456.789.110', 'Rua João Pessoa',"
            "  '100a', 'Centro', 'São Paulo', 'sp', '01000-000'),"
            " ('-.-', 'Sem Números', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " ('12.abc.345/01de-35', 'Alfa Numérica', NULL, 'ie', 'Av. Brasil', '1', 'B', 'Florianópolis', 'SC', NULL)",
            "INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES"
            " (1, '12.345.678/0001-95'), (1, '-.-'), (1, '12.abc.345/01de-35')",
        });
        // The address and its answer are in place before the sign-in, so a request to that host
        // from then on is answered locally.
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        // Must come before the window is created, whose header and status bar show the signed-in
        // user.
        signIn();
        m_main = new TfrmPrincipal;
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main));
        // Cleared last, so that boxes raised while signing in or opening the window do not count
        // in the tests.
        m_boxes->clear();
    }

    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
        // A global that outlives the window. closingTheListWithoutCompanyChangesNothing relies on
        // finding it empty.
        CnpjDigitos.clear();
    }

    void afterSignIn()
    {
        QCOMPARE(m_main->objectName(), QStringLiteral("frmPrincipal"));
        QCOMPARE(m_main->windowTitle(), QStringLiteral("Orvane Tavrel"));
        QCOMPARE(m_main->lblContador->text(), QStringLiteral("Escritório: Alfa - Funcionário: João"));
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa Vinculada"));
        // Only the start is compared, up to the date, because what follows it is not fixed.
        QVERIFY(m_main->StatusBar1->panel(0)->text().startsWith(QStringLiteral(" Usuário:  JOAO - Acesso: ")
                                                                 + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
        QVERIFY(m_main->StatusBar1->panel(1)->text().isEmpty());
        QCOMPARE(m_main->StatusBar1->panel(2)->text(), QStringLiteral(" F2 - Detalhe NFE"));
        QCOMPARE(m_main->StatusBar1->panel(3)->text(), QStringLiteral(" F3 - Relação de NFE"));
        // The period starts 15 days back and ends today: on 20 March it runs from 5 March to 20
        // March.
        QCOMPARE(m_main->DateEdit1->date(), QDate::currentDate().addDays(-15));
        QCOMPARE(m_main->DateEdit2->date(), QDate::currentDate());
        QCOMPARE(m_main->DateEdit1->text(), QDate::currentDate().addDays(-15).toString(QStringLiteral("dd/MM/yyyy")));
        QCOMPARE(m_main->focusWidget(), m_main->cxLookupComboBox1);
        // Three companies are listed but none is chosen yet, so both the shown text and the value
        // are empty.
        QVERIFY(m_main->cxLookupComboBox1->text().isEmpty());
        QVERIFY(m_main->cxLookupComboBox1->value().isEmpty());
        QCOMPARE(m_main->cxLookupComboBox1->count(), 3);
        QVERIFY(m_main->Panel1->isHidden() && m_main->Panel2->isHidden() && m_main->Panel3->isHidden());
        QCOMPARE(m_main->ComboBox1->currentText(), QStringLiteral("AUTORIZADAS"));
        QCOMPARE(m_main->ComboBox2->currentText(), QStringLiteral("NFE"));
        QVERIFY(m_main->RadioButton3->isChecked());
        // In milliseconds, so the timer fires every 30 seconds.
        QCOMPARE(m_main->Timer1->interval(), 30000);
        QVERIFY(m_main->Timer1->isActive());
    }

    void choosingACompany_data()
    {
        // label6 holds the data as stored, while the card's lines and cnpjEmpresa are in upper
        // case. digits is the number without punctuation, letters kept: "12.abc.345/01de-35"
        // becomes "12ABC34501DE35".
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<bool>("deleteRow");
        QTest::addColumn<QString>("label6");
        QTest::addColumn<QString>("emitente");
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("endereco");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("cnpjEmpresa");
        QTest::newRow("punctuated, accented city")
            << "12.345.678/0001-95" << false << "Empresa: 12.345.678/0001-95 - Padaria São João ltda"
            << "PADARIA SÃO JOÃO LTDA" << "CNPJ: 12.345.678/0001-95     INSC. ESTADUAL: 123.456.789.110"
            << "ENDEREÇO: RUA JOÃO PESSOA Nº.: 100A BAIRRO: CENTRO CIDADE: SÃO PAULO/SP" << "12345678000195"
            << "12.345.678/0001-95";
        // Nothing is left of "-.-" without its punctuation, so a string of zeros takes its place.
        // Null columns become empty texts between the fixed captions.
        QTest::newRow("no digits, nulls")
            << "-.-" << false << "Empresa: -.- - Sem Números" << "SEM NÚMEROS"
            << "CNPJ: -.-     INSC. ESTADUAL: " << "ENDEREÇO:  Nº.:  BAIRRO:  CIDADE: /" << "00000000000"
            << "-.-";
        QTest::newRow("alphanumeric")
            << "12.abc.345/01de-35" << false << "Empresa: 12.abc.345/01de-35 - Alfa Numérica" << "ALFA NUMÉRICA"
            << "CNPJ: 12.ABC.345/01DE-35     INSC. ESTADUAL: IE"
            << "ENDEREÇO: AV. BRASIL Nº.: 1 BAIRRO: B CIDADE: FLORIANÓPOLIS/SC" << "12ABC34501DE35" << "12.ABC.345/01DE-35";
        // The company keeps its place in the list but has no data, so the captions stand alone and
        // cnpjEmpresa is empty, although the lookup still holds the number.
        QTest::newRow("no CADASTRO row") << "12.345.678/0001-95" << true << "Empresa:  - " << "" << "CNPJ:      INSC. ESTADUAL: "
                                         << "ENDEREÇO:  Nº.:  BAIRRO:  CIDADE: /" << "00000000000" << "";
    }
    void choosingACompany()
    {
        QFETCH(QString, cnpj);
        QFETCH(bool, deleteRow);
        QFETCH(QString, label6);
        QFETCH(QString, emitente);
        QFETCH(QString, doc);
        QFETCH(QString, endereco);
        QFETCH(QString, digits);
        QFETCH(QString, cnpjEmpresa);
        // Done after init has shown the window and filled the list, which is why the company can
        // still be chosen.
        if (deleteRow)
            m_server.exec(QStringLiteral("DELETE FROM tavrel.CADASTRO WHERE CNPJ_CPF = '%1'").arg(cnpj));
        // Opened first, so that finding it closed at the end shows that the choice emptied the
        // list of notes.
        openSomeNotes();
        choose(cnpj);
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(m_main->cxLookupComboBox1->value(), cnpj);
        QCOMPARE(m_main->Label6->text(), label6);
        QCOMPARE(m_main->LBLEmitente->text(), emitente);
        QCOMPARE(m_main->lblDoc->text(), doc);
        QCOMPARE(m_main->LblEnd->text(), endereco);
        QCOMPARE(CnpjDigitos, digits);
        QCOMPARE(m_main->CnpjEmpresa, cnpjEmpresa);
        QVERIFY(!dm->ClientDataSet->isOpen());
    }

    void closingTheListAgainEmptiesTheNotes()
    {
        choose(QStringLiteral("12.345.678/0001-95"));
        openSomeNotes();
        // Esc changes no value, yet with a company chosen the closing of the list runs the choice
        // again, and that closes the notes.
        closeListWith(Qt::Key_Escape);
        QVERIFY(!dm->ClientDataSet->isOpen());
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa: 12.345.678/0001-95 - Padaria São João ltda"));
    }

    // No text or control of a box crosses its frame or its title, on the
    // window and on the note's card, at the window's size and at larger ones.
    void nothingCrossesAFrame()
    {
        // The boxes on this card are measured only while it is shown.
        m_main->Panel2->show();
        for (const QSize size : { TfrmPrincipal::designSize, QSize(1280, 800) }) {
            m_main->resize(size);
            // Lets pending layout and resize events run before anything is measured.
            QCoreApplication::processEvents();
            const QStringList found = crossings(m_main);
            QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        }
        m_main->Panel2->hide();
    }

    // Made as small as a person can drag it, the window still shows every
    // control whole, above the status bar, and neither card covers the
    // criteria or the options.
    void smallestSizeKeepsEveryControl()
    {
        // The request is held at the window's minimum size, which the comparison below confirms.
        m_main->resize(800, 500);
        QCoreApplication::processEvents();
        QCOMPARE(m_main->size(), m_main->minimumSize());
        // Ends where the status bar begins, so a control reaching into the bar counts as cut.
        const QRect usable(0, 0, m_main->width(), m_main->StatusBar1->y());
        QStringList cut;
        for (QWidget *w : m_main->findChildren<QWidget *>()) {
            // Buttons of all kinds, edits and combo boxes are what a person operates; those hidden
            // at the moment are left out.
            if (!w->isVisibleTo(m_main)
                || !(qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)))
                continue;
            const QRect at(w->mapTo(m_main, QPoint(0, 0)), w->size());
            if (!usable.contains(at))
                cut << w->objectName();
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u' ')));
        // The cards are not shown here, but hidden widgets have a geometry too, so they can be
        // checked as they are.
        for (QWidget *card : { m_main->Panel2, m_main->Panel3 }) {
            const QRect at = card->geometry();
            QVERIFY(usable.contains(at));
            QVERIFY(!at.intersects(m_main->GroupBox2->geometry()));
            QVERIFY(!at.intersects(m_main->GroupBox3->geometry()));
        }
        m_main->resize(TfrmPrincipal::designSize);
    }

    // After each modal window goes (a message box, the report window, the
    // Conferência), the main window is active again with the focus where it
    // was, so that the next key reaches it: F3 and F5 typed there open the
    // next window.
    void keysReachTheWindowAfterModalWindows()
    {
        choose(QStringLiteral("12.345.678/0001-95"));
        QApplication::setActiveWindow(m_main);
        // The button gets the focus from the first click below and must have it again after each
        // window. Both conditions count: a focused button in an inactive window would not receive
        // keys.
        auto focusCameBack = [this] {
            return QApplication::activeWindow() == m_main && QApplication::focusWidget() == m_main->cxButton4;
        };
        // The report window waits in its own loop: it is closed from a timer
        // once it is up, as a person would close it.
        auto closeReport = [](bool byEsc) {
            // Created on the heap because it must outlive this lambda; it removes itself once the
            // report window has been found.
            auto *poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, poll, [poll, byEsc] {
                // Until the report window exists, is visible and is the active modal one, the
                // timer simply tries again at the next tick.
                if (!frmRelatorio || !frmRelatorio->isVisible() || QApplication::activeModalWidget() != frmRelatorio)
                    return;
                // Deleted later and not at once, because the timer is still delivering the very
                // signal this code runs in.
                poll->deleteLater();
                if (byEsc)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                else
                    QTest::mouseClick(frmRelatorio->cxButton4, Qt::LeftButton);
            });
            poll->start(20);
        };

        // "Salvar Consulta" with nothing listed: a warning box.
        QTest::mouseClick(m_main->cxButton4, Qt::LeftButton);
        // The click returns after the box has been answered, so the count can be read right away.
        QCOMPARE(m_boxes->boxes.size(), 1);
        // The activation comes back through the event loop, so it is polled and not compared once.
        QTRY_VERIFY(focusCameBack());

        // Started before F3 is sent: that key press does not return until the report window has
        // closed, so nothing after it could close the window.
        closeReport(false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        // The global pointer becomes null once the window is gone.
        QTRY_VERIFY(!frmRelatorio);
        QTRY_VERIFY(focusCameBack());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        // Unlike the report, this window leaves the key press free to return, so the test itself
        // waits for it to appear and then for its checking to end before sending Esc.
        QTRY_VERIFY(frmConferencia && frmConferencia->isVisible());
        QTRY_VERIFY(!frmConferencia->isChecking());
        // A window manager activates a new window; this platform does not.
        QApplication::setActiveWindow(frmConferencia);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!frmConferencia);
        QTRY_VERIFY(focusCameBack());

        // The same path again, this time closed with Esc in place of the button.
        closeReport(true);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        QTRY_VERIFY(!frmRelatorio);
        QTRY_VERIFY(focusCameBack());
    }

    void closingTheListWithoutCompanyChangesNothing()
    {
        openSomeNotes();
        closeListWith(Qt::Key_Escape);
        // With no company chosen, closing the list must not run the choice, so the notes stay
        // open. This is the counterpart of closingTheListAgainEmptiesTheNotes.
        QVERIFY(dm->ClientDataSet->isOpen());
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa Vinculada"));
        QVERIFY(CnpjDigitos.isEmpty());
    }

    void keyboardChangeRunsTheChoice()
    {
        choose(QStringLiteral("12.345.678/0001-95"));
        // On a closed combo box the arrow moves straight to the next company. Which one that is
        // depends on the list's order, so the checks below use the value it then holds.
        QTest::keyClick(m_main->cxLookupComboBox1, Qt::Key_Down);
        const QString value = m_main->cxLookupComboBox1->value();
        QVERIFY(value != QStringLiteral("12.345.678/0001-95"));
        QVERIFY(m_main->Label6->text().contains(value));
        QCOMPARE(m_main->CnpjEmpresa, value.toUpper());
    }

    // However the list closes or the value changes, the header, the card and
    // the kept values (the batch's folder, the report's company) follow the
    // company the lookup then shows.
    void everyWayOfChoosingTakesTheShownCompany_data()
    {
        // Each case starts at row 0. The click takes row 2; the arrow and the wheel move one row
        // on. Enter takes row 1, highlighted just before, while Esc and a press outside drop that
        // highlight and stay at row 0.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expectedRow");
        QTest::newRow("click on another row") << "click" << 2;
        QTest::newRow("Enter on the open list") << "enter" << 1;
        QTest::newRow("Esc keeps the company") << "escape" << 0;
        QTest::newRow("click outside keeps it") << "outside" << 0;
        QTest::newRow("arrow key, list closed") << "key" << 1;
        QTest::newRow("wheel, list closed") << "wheel" << 1;
    }
    void everyWayOfChoosingTakesTheShownCompany()
    {
        QFETCH(QString, how);
        QFETCH(int, expectedRow);
        LookupComboBox *c = m_main->cxLookupComboBox1;
        choose(listedCnpj(0));
        QCOMPARE(m_main->CnpjEmpresa, listedCnpj(0).toUpper());
        openSomeNotes();

        // The wait below applies to all cases, so the signal is expected for the arrow key and the
        // wheel too, where no list was open.
        QSignalSpy closed(c, &LookupComboBox::closeUp);
        QApplication::setActiveWindow(m_main);
        c->setFocus();
        if (how == QLatin1String("key") || how == QLatin1String("wheel")) {
            if (how == QLatin1String("key")) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            } else {
                const QPointF at(c->width() / 2.0, c->height() / 2.0);
                // An angle of -120 is one notch towards the user, which moves the selection one
                // row down.
                QWheelEvent wheel(at, c->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(c, &wheel);
            }
        } else {
            Clicks::openList(c);
            QAbstractItemView *view = c->view();
            if (how == QLatin1String("click")) {
                Clicks::clickListRow(c, 2);
            } else if (how == QLatin1String("outside")) {
                // The open list takes every press; one outside it closes it.
                QTest::keyClick(view, Qt::Key_Down);
                // The position is relative to the list's own window, so negative coordinates lie
                // outside it.
                QTest::mouseClick(view->window(), Qt::LeftButton, {}, QPoint(-20, -20));
            } else {
                // Moves the highlight away from the chosen row first; otherwise Esc and Enter
                // would end on the same company and the cases could not be told apart.
                QTest::keyClick(view, Qt::Key_Down);
                QTest::keyClick(view, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return closed.count() > 0; }, 10000));

        const QString cnpj = listedCnpj(expectedRow);
        QCOMPARE(c->value(), cnpj);
        QVERIFY2(m_main->Label6->text().startsWith(QStringLiteral("Empresa: ") + cnpj + QStringLiteral(" - ")),
                 qPrintable(m_main->Label6->text()));
        QVERIFY2(m_main->lblDoc->text().startsWith(QStringLiteral("CNPJ: ") + cnpj.toUpper()), qPrintable(m_main->lblDoc->text()));
        QCOMPARE(m_main->CnpjEmpresa, cnpj.toUpper());
        // The expected text comes from the function that names the company's folder, so the two
        // are held to the same rule.
        QCOMPARE(CnpjDigitos, XmlFiles::companyFolder(cnpj));
        // The choice ran, also when it kept the same company.
        QVERIFY(!dm->ClientDataSet->isOpen());
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    void failedChoiceLeavesNothingStale()
    {
        choose(QStringLiteral("12.345.678/0001-95"));
        openSomeNotes();
        // Taking the application's account its right to read the table makes the company query
        // fail while the connection stays up.
        m_server.exec("REVOKE SELECT ON tavrel.CADASTRO FROM 'tavrel_app'@'127.0.0.1'");
        choose(QStringLiteral("-.-"));
        // Given back before the first check, because a failed check returns from the test and
        // would leave the right missing for the tests that follow.
        m_server.exec("GRANT SELECT ON tavrel.CADASTRO TO 'tavrel_app'@'127.0.0.1'");
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, applicationTitle());
        // The table's name shows that the box carries the cause of the failure and not just a
        // general message.
        QVERIFY2(m_boxes->boxes[0].text.contains(QStringLiteral("CADASTRO")), qPrintable(m_boxes->boxes[0].text));
        // Nothing of the previous company is left to mislead the batch or F3.
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa Vinculada"));
        QCOMPARE(m_main->LBLEmitente->text(), QStringLiteral("EMITENTE"));
        QCOMPARE(m_main->lblDoc->text(), QStringLiteral("CNPJ:"));
        QCOMPARE(m_main->LblEnd->text(), QStringLiteral("ENDEREÇO:"));
        // The same zeros as for a company number without digits.
        QCOMPARE(CnpjDigitos, QStringLiteral("00000000000"));
        QVERIFY(m_main->CnpjEmpresa.isEmpty());
        QVERIFY(!dm->ClientDataSet->isOpen());
    }

    void headerLinesFitTheirText()
    {
        // The size hint's width is what the label needs to draw its text uncut.
        const auto fits = [](QLabel *l) { return l->width() >= l->sizeHint().width(); };
        QVERIFY2(fits(m_main->Label6), qPrintable(m_main->Label6->text()));
        QVERIFY2(fits(m_main->lblContador), qPrintable(m_main->lblContador->text()));
        choose(QStringLiteral("12.345.678/0001-95"));
        QVERIFY2(fits(m_main->Label6), qPrintable(m_main->Label6->text()));
        // Six points more make the text wider. No event loop runs between setting the font and the
        // check, so the label's width must follow at once.
        QFont bigger = m_main->Label6->font();
        bigger.setPointSize(bigger.pointSize() + 6);
        m_main->Label6->setFont(bigger);
        QVERIFY(fits(m_main->Label6));
    }

    // Where no note is, there is none to show.
    void doubleClickWhereNoNoteIs_data()
    {
        QTest::addColumn<bool>("withNotes");
        QTest::newRow("before any search") << false;
        QTest::newRow("below the last row") << true;
    }
    void doubleClickWhereNoNoteIs()
    {
        QFETCH(bool, withNotes);
        if (withNotes)
            openSomeNotes();
        // With no data set open and with a click under the single row, the answer must be the same
        // box.
        Clicks::doubleClickBelowRows(m_main->cxgrd1);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Informação"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Nenhum Registro Selecionado!"));
        QVERIFY(m_main->Panel2->isHidden());
        if (withNotes) {
            // On the note itself the card opens.
            Clicks::doubleClickRow(m_main->cxgrd1, 0);
            // Still the one box from before: opening the card raised no other.
            QCOMPARE(m_boxes->boxes.size(), 1);
            QVERIFY(m_main->Panel2->isVisible());
        }
    }

    void refreshReadsTheLinksAgain()
    {
        choose(QStringLiteral("12.345.678/0001-95"));
        // One link is added and one removed, so the count stays at 3 and proves nothing by itself;
        // the names checked below do.
        m_server.execAll({"INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('99.999.999/0001-99', 'Nova')",
                          "INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '99.999.999/0001-99')",
                          "DELETE FROM tavrel.VINCULO WHERE CNP_EMPRESA = '-.-'"});
        // Puts the focus elsewhere, so that finding it in the lookup at the end shows that the
        // refresh moved it there.
        m_main->Edit1->setFocus();
        QTest::mouseClick(m_main->SpeedButton1, Qt::LeftButton);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Informação"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Consulta Efetuada Com Sucesso!"));
        QCOMPARE(m_main->cxLookupComboBox1->count(), 3);
        QStringList names;
        for (int i = 0; i < m_main->cxLookupComboBox1->count(); ++i)
            names << m_main->cxLookupComboBox1->itemText(i);
        QVERIFY(names.contains(QStringLiteral("Nova")));
        QVERIFY(!names.contains(QStringLiteral("Sem Números")));
        // The chosen company and its texts stay.
        QCOMPARE(m_main->cxLookupComboBox1->value(), QStringLiteral("12.345.678/0001-95"));
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa: 12.345.678/0001-95 - Padaria São João ltda"));
        QCOMPARE(m_main->focusWidget(), m_main->cxLookupComboBox1);
    }

    void refreshFailure()
    {
        // As with the company table, the right is taken only around the click and returned before
        // the checks.
        m_server.exec("REVOKE SELECT ON tavrel.VINCULO FROM 'tavrel_app'@'127.0.0.1'");
        QTest::mouseClick(m_main->SpeedButton1, Qt::LeftButton);
        m_server.exec("GRANT SELECT ON tavrel.VINCULO TO 'tavrel_app'@'127.0.0.1'");
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Erro"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Não foiPossível Atualizar Empresas!\r\rContate Administrador!"));
        // A refresh that fails leaves the list empty and does not keep the old companies.
        QCOMPARE(m_main->cxLookupComboBox1->count(), 0);
    }

    void refreshWithoutSignedInUser()
    {
        // dm is shared by the whole run, so the name is kept and put back before any check can end
        // the test.
        const QString user = dm->UsuarioLogado;
        dm->UsuarioLogado.clear();
        m_main->SpeedButton1Click();
        dm->UsuarioLogado = user;
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Usuário Logado no Sistema Não Encontrado!"));
        // Refused before anything is read, so the list keeps its three companies.
        QCOMPARE(m_main->cxLookupComboBox1->count(), 3);
    }

    void enterActsAsTab()
    {
        // init waits until the window is exposed, not until it is active, and
        // QApplication::focusWidget() needs an active window.
        QApplication::setActiveWindow(m_main);
        m_main->Edit1->setFocus();
        QTest::keyClick(m_main->Edit1, Qt::Key_Return);
        // The focus sits in the line edit inside the date control, not in the control itself.
        QCOMPARE(QApplication::focusWidget(), m_main->DateEdit1->lineEdit());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(QApplication::focusWidget(), m_main->DateEdit2->lineEdit());

        // A radio button keeps its choice and the focus.
        m_main->RadioButton4->setFocus();
        // Giving the button the focus does not check it, and Return must neither check it nor move
        // on.
        QTest::keyClick(m_main->RadioButton4, Qt::Key_Return);
        QVERIFY(m_main->RadioButton3->isChecked());
        QVERIFY(!m_main->RadioButton4->isChecked());
        QCOMPARE(QApplication::focusWidget(), m_main->RadioButton4);

        // A push button is pressed.
        m_main->cxButton3->setFocus();
        // This button closes the window, so the window's disappearance shows that it was pressed.
        QTest::keyClick(m_main->cxButton3, Qt::Key_Return);
        QVERIFY(!m_main->isVisible());
    }

    void bothSairButtonsClose_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("criteria") << "cxButton2";
        QTest::newRow("options") << "cxButton3";
    }
    void bothSairButtonsClose()
    {
        QFETCH(QString, name);
        QTest::mouseClick(m_main->findChild<QPushButton *>(name), Qt::LeftButton);
        QVERIFY(!m_main->isVisible());
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    void resizingFollowsTheAnchors()
    {
        // Taken before the resize, as the starting point for the shift checked below.
        const QRect panel1 = m_main->Panel1->geometry();
        const QRect panel2 = m_main->Panel2->geometry();
        // The window grows by 400 across and 200 down, and each expected value below is written as
        // the old one plus its share of that.
        m_main->resize(956 + 400, 586 + 200);
        QCOMPARE(m_main->GroupBox1->geometry(), QRect(7, 152, 947 + 400, 363 + 200));
        // The notice's box keeps its bottom; its top rises only by what the
        // style's frame needs.
        const QRect notice = m_main->GroupBox4->geometry();
        QCOMPARE(notice.left(), 8);
        QCOMPARE(notice.width(), 948 + 400);
        // QRect::bottom() is the top plus the height minus one, so the expected value is 521 + 200
        // + 48 - 1 = 768.
        QCOMPARE(notice.bottom(), 521 + 200 + 48 - 1);
        QVERIFY(notice.height() >= 48 && notice.top() > m_main->GroupBox1->geometry().bottom());
        QCOMPARE(m_main->lbl1->width(), 861 + 400);
        QCOMPARE(m_main->Label7->width(), 933 + 400);
        // Half of the growth in each direction, so the centred cards stay centred.
        QCOMPARE(m_main->Panel1->geometry(), panel1.translated(200, 100));
        QCOMPARE(m_main->Panel2->geometry(), panel2.translated(200, 100));
        // The criteria box neither moves nor stretches.
        QCOMPARE(m_main->GroupBox2->geometry(), QRect(7, 49, 725, 97));
        QCOMPARE(m_main->StatusBar1->geometry(), QRect(0, 586 + 200 - 19, 956 + 400, 19));
    }

    void watchWithActiveAccountDoesNothing()
    {
        // Calls the timer's handler directly instead of waiting 30 seconds for it, and twice
        // because it runs repeatedly. The account was inserted in init as 'ATIVO', so neither call
        // may raise a box or close the window.
        m_main->Timer1Timer();
        m_main->Timer1Timer();
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(m_main->isVisible());
    }
};

// The include below has to follow the class, because the generated code refers to its full
// declaration.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
