#include "DateEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

class TestDateEdit : public QObject
{
    Q_OBJECT
private slots:
    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("short format") << "05/03/2026" << QDate(2026, 3, 5);
        QTest::newRow("blanks around") << " 05/03/2026 " << QDate(2026, 3, 5);
        QTest::newRow("empty is today") << "" << QDate::currentDate();
        QTest::newRow("invalid is today") << "31/02/2026" << QDate::currentDate();
        QTest::newRow("words are today") << "amanhã" << QDate::currentDate();
        QTest::newRow("sql is today") << "01/01/2026' OR '1'='1" << QDate::currentDate();
        QTest::newRow("null date") << "30/12/1899" << QDate();
        QTest::newRow("day after null") << "31/12/1899" << QDate(1899, 12, 31);
    }
    void reading()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        DateEdit e;
        e.setText(text);
        QCOMPARE(e.date(), date);
    }

    void showsTheShortFormat()
    {
        DateEdit e;
        e.setDate(QDate(2026, 12, 3));
        QCOMPARE(e.text(), QStringLiteral("03/12/2026"));
    }

    void checkOnExitRewritesTheText()
    {
        QWidget w;
        auto *e = new DateEdit(&w);
        auto *other = new QLineEdit(&w);
        other->move(0, 40);
        e->setCheckOnExit(true);
        w.show();
        QApplication::setActiveWindow(&w);
        e->setFocus();
        e->setText(QStringLiteral("lixo"));
        other->setFocus();
        QCOMPARE(e->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    }

    void calendarCarriesItsTitle()
    {
        DateEdit e;
        e.setCalendarTitle(QStringLiteral("Selecione a Data"));
        e.setDate(QDate(2026, 1, 15));
        e.show();
        QTest::mouseClick(e.button(), Qt::LeftButton);
        auto *popup = e.findChild<QWidget *>(QStringLiteral("calendarPopup"));
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->findChild<QLabel *>(QStringLiteral("calendarTitle"))->text(), QStringLiteral("Selecione a Data"));
        popup->close();
    }
};

QTEST_MAIN(TestDateEdit)
#include "tst_dateedit.moc"
