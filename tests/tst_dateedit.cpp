/*
 * Checks the date field as its user meets it: which date a text is read as, what the field then
 * shows, and how keys, pastes and the calendar popup change it. Form sets the field between two
 * plain edits, and the key helpers send to whichever widget has the focus, so tests usually enter
 * the field with Tab first. Reading the date can rewrite the text, so what was typed is compared
 * before date() is called. Empty or unreadable text stands for today, while 30/12/1899 stands for
 * the null date.
 */
#include "DateEdit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// What text() returns for an empty field: blanks for two, two and four digits with the slashes
// kept, ten characters in all. It is therefore never an empty string.
const QString kEmptyMask = QStringLiteral("  /  /    ");

// The text a field shows once it has read its content as today.
QString today() { return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")); }

// A date field between two other edits, so that Tab enters and leaves it
// as it does in the windows.
struct Form
{
    // The edits are children of this window, so they are destroyed together with it when the test
    // ends.
    QWidget window;
    QLineEdit *before;
    DateEdit *field;
    QLineEdit *after;

    // An invalid start date leaves the field empty. The focus begins in the edit before the field,
    // so one Tab enters the field and a second one leaves it.
    explicit Form(const QDate &start, bool checkOnExit = false)
    {
        auto *box = new QVBoxLayout(&window);
        // The edits are created in the order in which Tab is to visit them, since Qt's default tab
        // order follows creation.
        before = new QLineEdit(&window);
        field = new DateEdit(&window);
        after = new QLineEdit(&window);
        box->addWidget(before);
        box->addWidget(field);
        box->addWidget(after);
        field->setCheckOnExit(checkOnExit);
        if (start.isValid())
            field->setDate(start);
        // The window is shown and made active before the focus is set, because a widget has the
        // keyboard focus only in the active window.
        window.show();
        QApplication::setActiveWindow(&window);
        before->setFocus();
    }
};

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    // The focused widget is looked up at each call, so after a Tab the next key goes to the widget
    // just entered. Some widget must have the focus.
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Types into the focused widget: \b is Backspace, \x7f is Delete.
void type(const QString &keys)
{
    for (QChar c : keys) {
        if (c == u'\b')
            press(Qt::Key_Backspace);
        else if (c == u'\x7f')
            press(Qt::Key_Delete);
        else
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
}

} // namespace

class TestDateEdit : public QObject
{
    Q_OBJECT
private slots:
    // The third column is the text after date() has run. It differs from the input where the mask
    // drops characters or fills up blanks, and where unreadable text is replaced by today.
    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("shown"); // the text once date() has read it
        QTest::newRow("short format") << "05/03/2026" << QDate(2026, 3, 5) << "05/03/2026";
        QTest::newRow("blanks around") << " 05/03/2026 " << QDate(2026, 3, 5) << "05/03/2026";
        QTest::newRow("empty is today") << "" << QDate::currentDate() << today();
        QTest::newRow("invalid is today") << "31/02/2026" << QDate::currentDate() << today();
        QTest::newRow("words are today") << "amanhã" << QDate::currentDate() << today();
        QTest::newRow("half a date is today") << "0503" << QDate::currentDate() << today();
        // The mask keeps the date and drops the rest, as a typist would see.
        QTest::newRow("sql after a date") << "01/01/2026' OR '1'='1" << QDate(2026, 1, 1) << "01/01/2026";
        // Two digits are enough for a year, and 26 is read as 2026. Reading leaves the text as it
        // is, padded by the mask to ten characters; leaving the field is what writes the year in
        // full, as the typing rows show.
        QTest::newRow("two-digit year") << "05/03/26" << QDate(2026, 3, 5) << "05/03/26  ";
        QTest::newRow("year 00") << "05/03/00" << QDate(2000, 3, 5) << "05/03/00  ";
        // A blank place beside a single digit does no harm: "5 /3 /2026" is 5 March, and the text
        // is not rewritten.
        QTest::newRow("places left blank") << "5 /3 /2026" << QDate(2026, 3, 5) << "5 /3 /2026";
        QTest::newRow("three-digit year is today") << "05/03/202" << QDate::currentDate() << today();
        QTest::newRow("year 0000 is today") << "05/03/0000" << QDate::currentDate() << today();
        // This day is read as the null date, yet its text stays. It is a value of its own, unlike
        // unreadable text, which turns into today; the very next day is an ordinary date.
        QTest::newRow("null date") << "30/12/1899" << QDate() << "30/12/1899";
        QTest::newRow("day after null") << "31/12/1899" << QDate(1899, 12, 31) << "31/12/1899";
    }
    void reading()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(QString, shown);
        DateEdit e;
        e.setText(text);
        // date() must run before text() here, since it is the call that puts today into a field it
        // cannot read.
        QCOMPARE(e.date(), date);
        QCOMPARE(e.text(), shown);
        // parse() on the text now shown has to give the same date, so the field and its reader
        // never disagree after a read.
        QCOMPARE(DateEdit::parse(e.text()), date);
    }

    void showsTheShortFormat()
    {
        DateEdit e;
        e.setDate(QDate(2026, 12, 3));
        QCOMPARE(e.text(), QStringLiteral("03/12/2026"));
    }

    // What the report window tells apart as "no date typed".
    void emptyFieldShowsTheMask()
    {
        // Only text() is called here, as date() would write today into the empty field.
        DateEdit e;
        QCOMPARE(e.text(), kEmptyMask);
        e.setDate(QDate(2026, 1, 2));
        e.setText(QString());
        QCOMPARE(e.text(), kEmptyMask);
    }

    // The text is compared without calling date(), so the rewriting has to come from the focus
    // leaving the field. The field must have the focus first, or there would be no exit to react
    // to.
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

    // Keys as a person types them after tabbing into the field, which
    // selects its whole text; then Tab out of it.
    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("checkOnExit");
        QTest::addColumn<QString>("shown"); // while the field has the focus
        QTest::addColumn<QString>("left");  // once Tab has left it
        QTest::addColumn<QDate>("date");
        QTest::newRow("digits only") << "01032026" << false << "01/03/2026" << "01/03/2026" << QDate(2026, 3, 1);
        QTest::newRow("slashes typed too") << "01/03/2026" << false << "01/03/2026" << "01/03/2026"
                                           << QDate(2026, 3, 1);
        // While typing, the year stays at two digits; Tab then writes it out, so "01/03/26  "
        // becomes 01/03/2026.
        QTest::newRow("two-digit year") << "010326" << false << "01/03/26  " << "01/03/2026" << QDate(2026, 3, 1);
        QTest::newRow("backspace mends the year") << "01032025\b6" << false << "01/03/2026" << "01/03/2026"
                                                  << QDate(2026, 3, 1);
        // After 0103 the field shows 01/03/. The two backspaces step back over the slash and clear
        // the month, then 04 and 2026 fill the places again.
        QTest::newRow("backspace mends the month") << "0103\b\b042026" << false << "01/04/2026" << "01/04/2026"
                                                   << QDate(2026, 4, 1);
        // Characters that the mask refuses neither take a place nor move the cursor, so the digits
        // between them land as if typed alone.
        QTest::newRow("letters refused") << "a0b1c0d3-e2f0g2h6" << false << "01/03/2026" << "01/03/2026"
                                         << QDate(2026, 3, 1);
        // Eight digits fill the mask, so the 9 finds no place and overwrites nothing.
        QTest::newRow("ninth digit refused") << "010320269" << false << "01/03/2026" << "01/03/2026"
                                             << QDate(2026, 3, 1);
        QTest::newRow("null date") << "30121899" << false << "30/12/1899" << "30/12/1899" << QDate();
        // Not a date: the field shows the today it stands for.
        QTest::newRow("day that does not exist") << "31022026" << false << "31/02/2026" << today()
                                                 << QDate::currentDate();
        // Text that is no date becomes today on exit even with checkOnExit off. That flag decides
        // only what happens to an emptied field.
        QTest::newRow("half a date") << "0103" << false << "01/03/    " << today() << QDate::currentDate();
        // An emptied field stays empty unless it checks itself on exit.
        QTest::newRow("emptied") << "\x7f" << false << kEmptyMask << kEmptyMask << QDate::currentDate();
        QTest::newRow("emptied, checked on exit") << "\x7f" << true << kEmptyMask << today() << QDate::currentDate();
        QTest::newRow("emptied by backspace") << "\b" << false << kEmptyMask << kEmptyMask << QDate::currentDate();
    }
    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(bool, checkOnExit);
        QFETCH(QString, shown);
        QFETCH(QString, left);
        QFETCH(QDate, date);
        // The field starts with another date, so the keys have to replace the text that Tab
        // selects, not fill an empty field.
        Form f(QDate(2025, 7, 20), checkOnExit);
        press(Qt::Key_Tab);
        // The focus belongs to the line edit inside the field, not to the field itself.
        QCOMPARE(QApplication::focusWidget(), f.field->lineEdit());
        type(keys);
        QCOMPARE(f.field->text(), shown);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.after);
        // This comes before date(), which would write today into an emptied field and hide what
        // leaving alone did.
        QCOMPARE(f.field->text(), left);
        QCOMPARE(f.field->date(), date);
        // Whatever it reads, the field now shows it.
        QCOMPARE(DateEdit::parse(f.field->text()), date);
        // This holds for the emptied rows too, because date() has by now written today into them.
        QVERIFY(f.field->text() != kEmptyMask);
    }

    // Ctrl+V into the focused field: a whole date replaces the field
    // wherever the cursor is; other text fills the places at the cursor.
    void pasting_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<int>("cursor"); // 0: all selected (Tab), 1: Home, 2: End
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QDate>("date");
        // Whole dates are tried at three cursor positions with the same expected result, since
        // they replace the field wherever the cursor is. The five texts give 15 rows.
        for (int cursor : {0, 1, 2}) {
            const char *where = cursor == 0 ? "selected" : cursor == 1 ? "at the start" : "at the end";
            auto row = [&](const char *name, const QString &clip, const QString &shown, const QDate &date) {
                QTest::addRow("%s, %s", name, where) << clip << cursor << shown << date;
            };
            row("one-digit day and month", QStringLiteral("1/3/2026"), QStringLiteral("01/03/2026"), QDate(2026, 3, 1));
            // A pasted date is written out at once: 01/03/26 shows as 01/03/2026 without leaving
            // the field, whereas the same digits typed keep the short year until Tab.
            row("two-digit year", QStringLiteral("01/03/26"), QStringLiteral("01/03/2026"), QDate(2026, 3, 1));
            row("blanks around", QStringLiteral("  5/3/26\n"), QStringLiteral("05/03/2026"), QDate(2026, 3, 5));
            row("digits only", QStringLiteral("01032026"), QStringLiteral("01/03/2026"), QDate(2026, 3, 1));
            row("null date", QStringLiteral("30/12/1899"), QStringLiteral("30/12/1899"), QDate());
        }
        // Not a whole date: typed into the places at the cursor.
        QTest::newRow("day only, at the start") << "15" << 1 << "15/07/2025" << QDate(2025, 7, 15);
        // The cursor stands behind the last place, so the pasted digits have nowhere to go and the
        // date stays. At the start the same 15 overwrites the day, turning 20 into 15.
        QTest::newRow("day only, at the end") << "15" << 2 << "20/07/2025" << QDate(2025, 7, 20);
        // The text as a whole is no date, so it goes in like typing: the first eight digits fill
        // the mask and the rest is dropped.
        QTest::newRow("date and more, selected") << "01/01/2026'; DROP TABLE x; --" << 0 << "01/01/2026"
                                                 << QDate(2026, 1, 1);
        // The paste removes the selected date, and the letters then fit no place, which leaves the
        // field empty and therefore read as today.
        QTest::newRow("words, selected") << "amanhã" << 0 << kEmptyMask << QDate::currentDate();
        QTest::newRow("day that does not exist, selected") << "31/02/2026" << 0 << "31/02/2026"
                                                           << QDate::currentDate();
    }
    void pasting()
    {
        QFETCH(QString, clipboard);
        QFETCH(int, cursor);
        QFETCH(QString, shown);
        QFETCH(QDate, date);
        Form f(QDate(2025, 7, 20));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.field->lineEdit());
        // Tab leaves the whole text selected, which is case 0. Home and End drop that selection
        // and put the cursor at one end.
        if (cursor == 1)
            press(Qt::Key_Home);
        else if (cursor == 2)
            press(Qt::Key_End);
        QGuiApplication::clipboard()->setText(clipboard);
        press(Qt::Key_V, Qt::ControlModifier);
        // The text is compared before date(), which would replace 31/02/2026 with today.
        QCOMPARE(f.field->text(), shown);
        QCOMPARE(f.field->date(), date);
    }

    // The paste of the field's own right-click menu.
    void pastingFromTheMenu()
    {
        Form f(QDate(2025, 7, 20));
        press(Qt::Key_Tab);
        // With the cursor at the end and nothing selected, typing could add nothing, so the new
        // date can appear only if the menu's paste replaces the whole field.
        press(Qt::Key_End);
        QLineEdit *edit = f.field->lineEdit();
        QCOMPARE(QApplication::focusWidget(), edit);
        QGuiApplication::clipboard()->setText(QStringLiteral("1/3/26"));
        // Through the window, as the platform delivers it: the press opens
        // the menu.
        QTest::mouseClick(f.window.windowHandle(), Qt::RightButton, {}, edit->mapTo(&f.window, edit->rect().center()));
        QMenu *menu = nullptr;
        // The menu may appear a moment after the click, so the test waits for a popup that is a
        // QMenu.
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        // The label is looked up in Qt's own translations, so the entry is found in any language.
        // An action's text may carry its shortcut after a tab, so only the part before the tab is
        // compared below.
        const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
        QAction *paste = nullptr;
        for (QAction *a : menu->actions())
            if (a->text().section(u'\t', 0, 0) == pasteText)
                paste = a;
        QVERIFY(paste);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        QCOMPARE(f.field->text(), QStringLiteral("01/03/2026"));
        // Undo takes the paste back, as for any other edit.
        press(Qt::Key_Z, Qt::ControlModifier);
        // A single undo brings back the old date, so the replacement must count as one edit and
        // not as a clearing followed by an insertion.
        QCOMPARE(f.field->text(), QStringLiteral("20/07/2025"));
    }

    void calendarCarriesItsTitle()
    {
        DateEdit e;
        e.setCalendarTitle(QStringLiteral("Selecione a Data"));
        e.setDate(QDate(2026, 1, 15));
        e.show();
        QTest::mouseClick(e.button(), Qt::LeftButton);
        // The popup is a child of the field with a fixed object name, which also names its title
        // label. Renaming either would break these lookups.
        auto *popup = e.findChild<QWidget *>(QStringLiteral("calendarPopup"));
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->findChild<QLabel *>(QStringLiteral("calendarTitle"))->text(), QStringLiteral("Selecione a Data"));
        popup->close();
    }

    // The calendar opens on the field's date; keys move its day and Enter
    // puts the day into the field.
    void calendarPicksADay_data()
    {
        // Right moves one day and Up one week, so 15/01/2026 leads to the 16th or the 8th. An
        // empty field opens on today, so Right picks tomorrow.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("picked");
        QTest::newRow("next day") << "15/01/2026" << int(Qt::Key_Right) << "16/01/2026";
        QTest::newRow("a week before") << "15/01/2026" << int(Qt::Key_Up) << "08/01/2026";
        QTest::newRow("from an empty field") << kEmptyMask << int(Qt::Key_Right)
                                             << QDate::currentDate().addDays(1).toString(QStringLiteral("dd/MM/yyyy"));
    }
    void calendarPicksADay()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, picked);
        Form f({});
        // The start is set as text rather than as a date, so that the empty mask can be one of the
        // cases.
        f.field->setText(start);
        press(Qt::Key_Tab);
        QTest::mouseClick(f.field->button(), Qt::LeftButton);
        auto *popup = f.field->findChild<QWidget *>(QStringLiteral("calendarPopup"));
        QVERIFY(popup && popup->isVisible());
        QTRY_VERIFY(qobject_cast<QCalendarWidget *>(popup->findChild<QCalendarWidget *>()));
        // The keys below go to the focused widget, so the popup must have taken the focus, or they
        // would edit the field instead.
        QVERIFY(QApplication::focusWidget() && popup->isAncestorOf(QApplication::focusWidget()));
        press(Qt::Key(key));
        press(Qt::Key_Return);
        // The popup has to be gone from the field's children, not just hidden, and this may happen
        // only after events are handled, hence the wait.
        QTRY_VERIFY(!f.field->findChild<QWidget *>(QStringLiteral("calendarPopup")));
        QCOMPARE(f.field->text(), picked);
        // The focus returns to the line edit, so typing can go on after a day was picked.
        QCOMPARE(QApplication::focusWidget(), f.field->lineEdit());
    }
};

// The widgets, clipboard and popups need a full QApplication, so this main is used rather than the
// one without a GUI.
QTEST_MAIN(TestDateEdit)
#include "tst_dateedit.moc"
