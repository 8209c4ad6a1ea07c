/*
 * Opens the login window and checks what a user would see and do: control positions, painted
 * pixels, focus order, keys, typed and pasted text, and the window's outline. The data object dm
 * and the box answerer are created once for the whole run, while init and cleanup give each test
 * row a new window. Message boxes the window raises are recorded in m_boxes, and the tests read
 * that list after the action that caused them. Tests with many cases take their rows from the
 * function of the same name ending in _data.
 */
#include "BoxAnswerer.h"
#include "BusyAnimation.h"
#include "Shader.h"
#include "untDm.h"
#include "untLogin.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The login window's look and keys; the sign-in itself is tested with a
// database in tst_signin.
class TestLoginWindow : public QObject
{
    Q_OBJECT
    BoxAnswerer *m_boxes = nullptr;
    // Valid from init to cleanup; null between rows.
    TFrmLogin *m_login = nullptr;

    // Searches the whole tree, so controls inside the bands or Panel1 are found too. Gives null
    // when no child has the name.
    QWidget *control(const QString &name) { return m_login->findChild<QWidget *>(name); }
    // Also null when the name belongs to a control that is not a line edit.
    QLineEdit *edit(const QString &name) { return m_login->findChild<QLineEdit *>(name); }
    // The Base role is the background behind the text. rgb() returns an opaque value, so it
    // compares directly with qRgb().
    QRgb baseColor(QLineEdit *e) { return e->palette().color(QPalette::Base).rgb(); }

    // Types text key by key, letters outside ASCII included.
    static void type(QWidget *w, const QString &text)
    {
        // The key code is the code point of the upper-case letter: 'a' gives 0x41, which is
        // Qt::Key_A, and 'ç' gives 0xC7, which is Qt::Key_Ccedilla. The event's text keeps the
        // letter as given, so upper case found in the edit afterwards was made by the window and
        // not by this helper. sendEvent delivers at once, so events on the stack are enough.
        for (QChar c : text) {
            const int key = c.toUpper().unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QApplication::sendEvent(w, &release);
        }
    }

private slots:
    void initTestCase()
    {
        // dm is not a member of this class; the tests share it with the window through its
        // declaration in untDm.h. The test object is its parent and deletes it.
        dm = new Tdm(this);
        // Has no parent, hence the delete in cleanupTestCase.
        m_boxes = new BoxAnswerer;
    }
    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        // The answerer outlives the window, so boxes recorded by the previous row must go before
        // the counts of this one mean anything.
        m_boxes->clear();
        m_login = new TFrmLogin;
        m_login->show();
        // QApplication::focusWidget() is null while no window is active, and many tests read it as
        // their first step.
        QVERIFY(QTest::qWaitForWindowActive(m_login));
    }
    void cleanup()
    {
        delete m_login;
        m_login = nullptr;
    }

    void layout_data()
    {
        // An empty text column means the text is not compared in that row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // in the window's client area
        QTest::addColumn<QString>("text");
        QTest::newRow("shdr1") << "shdr1" << QRect(0, 0, 335, 28) << "";
        QTest::newRow("lbl1") << "lbl1" << QRect(4, 4, 328, 20) << "Tavrel - Desenvolvimento de Sistemas";
        QTest::newRow("shdr2") << "shdr2" << QRect(0, 153, 335, 27) << "";
        // This label does have a text; bandsAndPictures checks that it is not empty.
        QTest::newRow("lbl2") << "lbl2" << QRect(3, 156, 328, 23) << "";
        // The picture is wider than the window: from x = -5 it runs 349 pixels, up to 343, while
        // the window ends at 334.
        QTest::newRow("img1") << "img1" << QRect(-5, 21, 349, 132) << "";
        QTest::newRow("img2") << "img2" << QRect(8, 29, 105, 118) << "";
        QTest::newRow("sLabelFX1") << "sLabelFX1" << QRect(106, 38, 82, 25) << "Login";
        QTest::newRow("sLabelFX2") << "sLabelFX2" << QRect(107, 69, 82, 25) << "Senha";
        QTest::newRow("cxtxtdtLogin") << "cxtxtdtLogin" << QRect(160, 42, 153, 24) << "";
        QTest::newRow("cxtxtdtSenha") << "cxtxtdtSenha" << QRect(160, 71, 153, 24) << "";
        QTest::newRow("btnSpbLogin") << "btnSpbLogin" << QRect(160, 104, 75, 25) << "Entrar";
        QTest::newRow("cxButton2") << "cxButton2" << QRect(240, 104, 75, 25) << "Sair";
        QTest::newRow("Panel1") << "Panel1" << QRect(39, 37, 254, 103) << "";
        // Window coordinates, although the parent is Panel1: inside the panel at (39, 37) this is
        // position (2, 1).
        QTest::newRow("RxGIFAnimator1") << "RxGIFAnimator1" << QRect(41, 38, 250, 100) << "";
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QCOMPARE(m_login->size(), QSize(335, 180));
        QWidget *w = control(name);
        QVERIFY2(w, qPrintable(name));
        // mapTo turns the position inside any parent into one inside the window, so nested
        // controls compare with the same kind of rectangle. It works for the hidden Panel1 as
        // well, since a hidden widget keeps its geometry.
        QCOMPARE(QRect(w->mapTo(m_login, QPoint(0, 0)), w->size()), geometry);
        if (!text.isEmpty())
            QCOMPARE(w->property("text").toString(), text);
    }

    void bandsAndPictures()
    {
        // The cast gives null for a missing control and for one of another class; the check below
        // covers both.
        auto *title = qobject_cast<TShader *>(control("shdr1"));
        auto *footer = qobject_cast<TShader *>(control("shdr2"));
        QVERIFY(title && footer);
        QCOMPARE(control("lbl1")->parent(), title);
        QCOMPARE(control("lbl2")->parent(), footer);
        // The title band's first and last rows, as painted in the window.
        const QImage shot = m_login->grab().toImage();
        // The sampled rows lie clear of the labels: lbl1 covers rows 4 to 23 of the title band,
        // and lbl2 covers rows 156 to 178, between the footer's first row 153 and last row 179.
        // Both bands run between the same two greys, although one is 28 rows high and the other
        // 27.
        QCOMPARE(shot.pixel(30, 0), qRgb(158, 158, 158));
        QCOMPARE(shot.pixel(30, 27), qRgb(253, 253, 253));
        QCOMPARE(shot.pixel(30, 153), qRgb(158, 158, 158));
        QCOMPARE(shot.pixel(30, 179), qRgb(253, 253, 253));
        // Where the background picture is clear, the window's own grey.
        QCOMPARE(shot.pixel(140, 100), qRgb(0xE8, 0xE8, 0xE8));

        // The pictures come from the program's resources, unscaled.
        QCOMPARE(qobject_cast<QLabel *>(control("img1"))->pixmap().size(), QSize(349, 132));
        QCOMPARE(qobject_cast<QLabel *>(control("img2"))->pixmap().size(), QSize(105, 118));
        QVERIFY(!qobject_cast<QLabel *>(control("lbl2"))->text().isEmpty());
    }

    void busyPanelHiddenWithRunningAnimation()
    {
        // isHidden() tells that the panel itself is hidden, whatever the state of its parents.
        QVERIFY(m_login->Panel1->isHidden());
        auto *anim = qobject_cast<TBusyAnimation *>(control("RxGIFAnimator1"));
        QVERIFY(anim);
        QCOMPARE(anim->parent(), m_login->Panel1);
        QVERIFY(anim->isRunning());
        m_login->Panel1->show();
        // Any later frame will do. QTRY_VERIFY keeps the event loop running while it polls, which
        // the animation needs to advance.
        const int first = anim->currentFrame();
        QTRY_VERIFY(anim->currentFrame() != first);
    }

    void focusAtShowAndColours()
    {
        QLineEdit *login = m_login->cxtxtdtLogin, *senha = m_login->cxtxtdtSenha;
        QCOMPARE(QApplication::focusWidget(), login);
        // The edit that has the focus takes the window's grey, and the other one stays white. Each
        // Tab below must move the grey along with the focus.
        QCOMPARE(baseColor(login), qRgb(0xE8, 0xE8, 0xE8));
        QCOMPARE(baseColor(senha), qRgb(255, 255, 255));
        QTest::keyClick(login, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), senha);
        QCOMPARE(baseColor(login), qRgb(255, 255, 255));
        QCOMPARE(baseColor(senha), qRgb(0xE8, 0xE8, 0xE8));
        QTest::keyClick(senha, Qt::Key_Tab);
        // Here the focus goes on to a button, so the password edit turns white without another
        // edit turning grey.
        QCOMPARE(baseColor(senha), qRgb(255, 255, 255));
    }

    void leavingTheWindowIsNoExit()
    {
        // A message box over the window takes the focus away and gives it
        // back; the login edit stays entered all the while.
        QRgb duringBox = 0;
        // The callback runs while the box is open and writes to a local variable. It has to be
        // reset before this function returns, because m_boxes lives on and would call it with a
        // dangling reference.
        m_boxes->whileOpen = [&](QMessageBox *) { duringBox = baseColor(m_login->cxtxtdtLogin); };
        m_login->btnSpbLogin->click(); // empty login: "Usuário não informado"
        m_boxes->whileOpen = nullptr;
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(duringBox, qRgb(0xE8, 0xE8, 0xE8));
        // The window's own focusWidget() remembers its focused child even when the window is not
        // the active one, unlike the one of QApplication.
        QCOMPARE(m_login->focusWidget(), m_login->cxtxtdtLogin);
        QCOMPARE(baseColor(m_login->cxtxtdtLogin), qRgb(0xE8, 0xE8, 0xE8));
        QCOMPARE(baseColor(m_login->cxtxtdtSenha), qRgb(255, 255, 255));
    }

    void tabOrder()
    {
        QStringList order;
        // Five names for four controls: the fifth must be the login edit again, which proves that
        // the order wraps round.
        for (int i = 0; i < 5; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"cxtxtdtLogin", "cxtxtdtSenha", "btnSpbLogin", "cxButton2", "cxtxtdtLogin"}));
    }

    void enterKeys_data()
    {
        // The clicks column counts presses of btnSpbLogin, and messages lists the texts of the
        // boxes in the order they appeared.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("messages");
        // Enter in the login edit checks nothing, even with the login empty.
        QTest::newRow("login, Return") << "cxtxtdtLogin" << int(Qt::Key_Return) << "cxtxtdtSenha" << 0 << QStringList{};
        QTest::newRow("login, keypad Enter") << "cxtxtdtLogin" << int(Qt::Key_Enter) << "cxtxtdtSenha" << 0
                                             << QStringList{};
        // Enter in the password edit is "Entrar": the empty login is refused.
        QTest::newRow("password, Return") << "cxtxtdtSenha" << int(Qt::Key_Return) << "cxtxtdtLogin" << 1
                                          << QStringList{"Usuário não informado"};
        QTest::newRow("password, keypad Enter") << "cxtxtdtSenha" << int(Qt::Key_Enter) << "cxtxtdtLogin" << 1
                                                << QStringList{"Usuário não informado"};
    }
    void enterKeys()
    {
        QFETCH(QString, edit);
        QFETCH(int, key);
        QFETCH(QString, focusAfter);
        QFETCH(int, clicks);
        QFETCH(QStringList, messages);
        // The spy must exist before the key is sent, or the click would be missed.
        QSignalSpy clicked(m_login->btnSpbLogin, &QPushButton::clicked);
        // The fetched column is a local variable named edit that hides the method, hence this->.
        QLineEdit *e = this->edit(edit);
        e->setFocus();
        QTest::keyClick(e, Qt::Key(key));
        QCOMPARE(clicked.count(), clicks);
        QStringList shown;
        for (const auto &b : m_boxes->boxes)
            shown << b.text;
        QCOMPARE(shown, messages);
        QCOMPARE(m_login->focusWidget()->objectName(), focusAfter);
        QVERIFY(m_login->isVisible());
    }

    // Tab to a button, then Enter or Space on it presses it, and only it.
    void keysPressTheFocusedButton_data()
    {
        // The focus starts in the login edit, so two Tabs reach btnSpbLogin and three reach
        // cxButton2.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("messages");
        const struct
        {
            const char *name;
            int key;
        } keys[] = {{"Return", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
        // Three keys for two buttons make six rows. Return and the keypad's Enter are different
        // key codes in Qt and need a row each.
        for (const auto &k : keys) {
            // "Entrar" with nothing typed: the sign-in refuses the empty login.
            QTest::addRow("Entrar, %s", k.name) << 2 << "btnSpbLogin" << k.key << false
                                                << QStringList{"Usuário não informado"};
            QTest::addRow("Sair, %s", k.name) << 3 << "cxButton2" << k.key << true << QStringList{};
        }
    }
    void keysPressTheFocusedButton()
    {
        QFETCH(int, tabs);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(bool, closes);
        QFETCH(QStringList, messages);
        QSignalSpy entrar(m_login->btnSpbLogin, &QPushButton::clicked);
        QSignalSpy sair(m_login->cxButton2, &QPushButton::clicked);
        // Set beforehand so that finding it false after "Sair" shows that closing the window
        // cleared it.
        dm->Logado = true;
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), button);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // Both counts are checked, so a key that pressed the focused button and the other one as
        // well would fail.
        QCOMPARE(entrar.count(), button == u"btnSpbLogin" ? 1 : 0);
        QCOMPARE(sair.count(), button == u"cxButton2" ? 1 : 0);
        QStringList shown;
        for (const auto &b : m_boxes->boxes)
            shown << b.text;
        QCOMPARE(shown, messages);
        QCOMPARE(m_login->isVisible(), !closes);
        if (closes) {
            QVERIFY(!dm->Logado);
            QCOMPARE(m_login->result(), int(QDialog::Rejected));
        } else {
            // After the refusal the focus has left the button for the edit that must be filled in.
            QCOMPARE(m_login->focusWidget(), m_login->cxtxtdtLogin);
        }
    }

    void escClosesFromEveryControl_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("login edit") << "cxtxtdtLogin";
        QTest::newRow("password edit") << "cxtxtdtSenha";
        QTest::newRow("Entrar") << "btnSpbLogin";
        QTest::newRow("Sair") << "cxButton2";
    }
    void escClosesFromEveryControl()
    {
        QFETCH(QString, name);
        QWidget *w = control(name);
        w->setFocus();
        QCOMPARE(QApplication::focusWidget(), w);
        // A key that a child control ignores goes on to its parents, which is how Esc pressed in
        // an edit or on a button can reach the dialog.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!m_login->isVisible());
        QCOMPARE(m_login->result(), int(QDialog::Rejected));
    }

    void typing_data()
    {
        // The rows pin the limits of 15 characters for the login and 10 for the password. Sixteen
        // letters typed leave the first fifteen, and of nineteen pasted letters the first fifteen
        // stay.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("login lower case") << "cxtxtdtLogin" << false << "joao" << "JOAO";
        QTest::newRow("login accents") << "cxtxtdtLogin" << false << "conceição" << "CONCEIÇÃO";
        QTest::newRow("login 16th refused") << "cxtxtdtLogin" << false << "abcdefghijklmnop" << "ABCDEFGHIJKLMNO";
        QTest::newRow("password lower case") << "cxtxtdtSenha" << false << "senha1" << "SENHA1";
        QTest::newRow("password 11th refused") << "cxtxtdtSenha" << false << "abcdefghijk" << "ABCDEFGHIJ";
        QTest::newRow("login pasted") << "cxtxtdtLogin" << true << "maria" << "MARIA";
        QTest::newRow("login pasted, too long") << "cxtxtdtLogin" << true << "abcdefghijklmnopqrs" << "ABCDEFGHIJKLMNO";
        QTest::newRow("password pasted") << "cxtxtdtSenha" << true << "segredo" << "SEGREDO";
    }
    void typing()
    {
        QFETCH(QString, edit);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(QString, text);
        QLineEdit *e = this->edit(edit);
        e->setFocus();
        if (paste) {
            // A paste arrives as one piece of text and not key by key, so upper case and length
            // limit have to hold on this path too.
            QApplication::clipboard()->setText(input);
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        } else {
            type(e, input);
        }
        QCOMPARE(e->text(), text);
        // The password must be stored in upper case but shown masked: for "SENHA1" no "S" may
        // appear in the displayed text. The login shows exactly what it holds.
        if (e == m_login->cxtxtdtSenha)
            QVERIFY(!e->displayText().contains(text.left(1)));
        else
            QCOMPARE(e->displayText(), text);
    }

    void hints()
    {
        QCOMPARE(m_login->cxtxtdtLogin->toolTip(), QStringLiteral("Informe o Nome de Usuário"));
        QCOMPARE(m_login->cxtxtdtSenha->toolTip(), QStringLiteral("Informe a Senha"));
    }

    void roundedShape_data()
    {
        // The window is 335 by 180, so its last pixel is (334, 179). The bottom right points
        // mirror the top left ones: (3, 3) becomes (331, 176) and (5, 5) becomes (329, 174). The
        // last two rows lie one pixel beyond the edge.
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inside");
        QTest::newRow("top left corner") << QPoint(0, 0) << false;
        QTest::newRow("top right corner") << QPoint(334, 0) << false;
        QTest::newRow("bottom left corner") << QPoint(0, 179) << false;
        QTest::newRow("bottom right corner") << QPoint(334, 179) << false;
        QTest::newRow("just outside the arc") << QPoint(3, 3) << false;
        QTest::newRow("just outside, bottom right") << QPoint(331, 176) << false;
        QTest::newRow("just inside the arc") << QPoint(5, 5) << true;
        QTest::newRow("just inside, bottom right") << QPoint(329, 174) << true;
        QTest::newRow("top edge middle") << QPoint(167, 0) << true;
        QTest::newRow("left edge middle") << QPoint(0, 90) << true;
        QTest::newRow("right edge middle") << QPoint(334, 90) << true;
        QTest::newRow("bottom edge middle") << QPoint(167, 179) << true;
        QTest::newRow("centre") << QPoint(167, 90) << true;
        QTest::newRow("past the right") << QPoint(335, 90) << false;
        QTest::newRow("past the bottom") << QPoint(167, 180) << false;
    }
    void roundedShape()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, inside);
        // A widget without a mask returns an empty region, which contains no point, so the rows
        // marked inside also prove that a mask is set.
        QCOMPARE(m_login->mask().contains(point), inside);
    }
};

// Builds a main() with a QApplication, which widgets need. The .moc include below brings in the
// meta-object code, because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
