#include "BoxAnswerer.h"
#include "DateEdit.h"
#include "ReportPreview.h"
#include "tst_report_support.h"
#include "untDm.h"
#include "untRelNotas.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Tab from the focused widget until the button has the focus; false when a
// whole round of the window's focus chain passes without reaching it.
bool tabTo(QWidget *button)
{
    QWidget *start = QApplication::focusWidget();
    if (!start)
        return false;
    while (QApplication::focusWidget() != button) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == start)
            return false;
    }
    return true;
}

void keyRows(const QStringList &buttons)
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const struct
    {
        const char *name;
        int key;
        int modifiers;
    } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                {"Space", Qt::Key_Space, Qt::NoModifier}};
    for (const QString &b : buttons)
        for (const auto &k : keys)
            QTest::addRow("%s, %s", qPrintable(b), k.name) << b << k.key << k.modifiers;
}

// Three empty landscape pages: enough for every paging button.
ReportModel::Document threePages()
{
    ReportModel::Document doc;
    doc.title = QStringLiteral("Relação de Notas Emitidas");
    doc.paperMm = QSizeF(297, 210);
    doc.paperPixels = QSizeF(1123, 794);
    doc.pages = {ReportModel::Page(), ReportModel::Page(), ReportModel::Page()};
    return doc;
}

} // namespace

// Enter and Space on a focused button press it, in every window with
// buttons besides the main and login windows: the report window and its
// preview. (The portal window has no buttons of its own, only its page.)
class TestButtonKeys : public QObject
{
    Q_OBJECT
    BoxAnswerer *m_boxes = nullptr;

private slots:
    void initTestCase()
    {
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
    }
    void cleanupTestCase() { delete m_boxes; }
    void init() { m_boxes->clear(); }

    void reportWindow_data() { keyRows({"cxButton3", "cxButton4"}); }
    void reportWindow()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QPointer<TfrmRelatorio> form = new TfrmRelatorio;
        frmRelatorio = form;
        form->show();
        QApplication::setActiveWindow(form);
        // An empty start date: "Relatório" stops at its first check, with
        // its warning, before any query.
        form->DateEdit1->setText(QString());
        form->DateEdit1->setFocus();
        auto *b = form->findChild<QPushButton *>(button);
        QVERIFY(b);
        QSignalSpy clicked(b, &QPushButton::clicked);
        QVERIFY(tabTo(b));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.count(), 1);
        if (button == u"cxButton3") {
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Data Inicial Inválida!"));
            QVERIFY(form->isVisible());
            delete form;
        } else {
            QVERIFY(m_boxes->boxes.isEmpty());
            QTRY_VERIFY(!form); // closed and freed
        }
    }

    void preview_data()
    {
        keyRows({"btnPrimeira", "btnAnterior", "btnProxima", "btnUltima", "btnImprimir", "btnSalvar", "btnFechar"});
    }
    void preview()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ReportPreview p(threePages());
        p.show();
        QApplication::setActiveWindow(&p);
        QVERIFY(QTest::qWaitForWindowActive(&p));
        // On the middle page every paging button is enabled.
        QTest::keyClick(&p, Qt::Key_PageDown);
        QCOMPARE(p.currentPage(), 1);
        auto *b = p.findChild<QToolButton *>(button);
        QVERIFY(b && b->isEnabled());
        QSignalSpy clicked(b, &QToolButton::clicked);
        p.setFocus();
        if (!QApplication::focusWidget())
            QTest::keyClick(&p, Qt::Key_Tab);
        QVERIFY(tabTo(b));
        // The print and save dialogs that the buttons open are cancelled.
        QStringList opened;
        {
            ReportTest::ModalWatcher watcher([&](QWidget *w) {
                if (auto *d = qobject_cast<QDialog *>(w); d && d != &p) {
                    opened << d->objectName();
                    d->reject();
                }
            });
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QCOMPARE(clicked.count(), 1);
        const int expectedPage = button == u"btnPrimeira" || button == u"btnAnterior" ? 0
            : button == u"btnProxima" || button == u"btnUltima"                     ? 2
                                                                                      : 1;
        QCOMPARE(p.currentPage(), expectedPage);
        QCOMPARE(opened.size(), button == u"btnImprimir" || button == u"btnSalvar" ? 1 : 0);
        QCOMPARE(p.isVisible(), button != u"btnFechar");
    }
};

QTEST_MAIN(TestButtonKeys)
#include "tst_buttonkeys.moc"
