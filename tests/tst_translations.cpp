#include "Application.h"
#include "DateEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A menu's texts without their shortcut column.
QStringList texts(const QMenu *menu)
{
    QStringList t;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            t << a->text().section(u'\t', 0, 0);
    return t;
}

template<typename W>
QStringList texts(const QWidget *parent, QString (W::*text)() const)
{
    QStringList t;
    for (const W *w : parent->findChildren<W *>())
        if (!(w->*text)().isEmpty())
            t << (w->*text)();
    return t;
}

} // namespace

// Qt's own texts under the workstation's Portuguese (Brazil): what the
// program loads at start, before any window.
class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(QLocale::system().name(), QStringLiteral("pt_BR"));
        QVERIFY(loadQtTranslations());
    }

    // The right-click menu of every text field, the date fields' included.
    void textFieldMenu_data()
    {
        QTest::addColumn<bool>("dateField");
        QTest::newRow("text field") << false;
        QTest::newRow("date field") << true;
    }
    void textFieldMenu()
    {
        QFETCH(bool, dateField);
        QWidget w;
        auto *box = new QVBoxLayout(&w);
        QLineEdit *edit = nullptr;
        if (dateField) {
            auto *d = new DateEdit(&w);
            box->addWidget(d);
            edit = d->lineEdit();
        } else {
            edit = new QLineEdit(QStringLiteral("texto"), &w);
            box->addWidget(edit);
        }
        w.show();
        QApplication::setActiveWindow(&w);
        edit->setFocus();
        edit->end(false);
        QGuiApplication::clipboard()->setText(QStringLiteral("1/3/2026"));
        QCOMPARE(QApplication::focusWidget(), edit);
        // A right click through the window, as the platform delivers it.
        QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, edit->mapTo(&w, edit->rect().center()));
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QCOMPARE(texts(menu), (QStringList{"&Desfazer", "&Refazer", "Recor&tar", "&Copiar", "C&olar", "Excluir",
                                           "Selecionar tudo"}));
        const QStringList shown = texts(menu);
        if (dateField) {
            // The date field's own paste stays behind the Portuguese item:
            // a whole date replaces the field with the cursor at its end.
            QAction *paste = nullptr;
            for (QAction *a : menu->actions())
                if (a->text().startsWith(QStringLiteral("C&olar")))
                    paste = a;
            QVERIFY(paste && paste->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
            QCOMPARE(edit->displayText(), QStringLiteral("01/03/2026"));
        } else {
            menu->close();
        }

        // The same menu as a window builds it.
        QMenu *standard = edit->createStandardContextMenu();
        QCOMPARE(texts(standard), shown);
        delete standard;
    }

    void fileDialog_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("save") << int(QFileDialog::AcceptSave)
                              << QStringList{"Procurar em:", "&Nome do arquivo:", "Arquivos do tipo:"}
                              << QStringList{"&Salvar", "Cancelar"};
        QTest::newRow("open") << int(QFileDialog::AcceptOpen)
                              << QStringList{"Procurar em:", "&Nome do arquivo:", "Arquivos do tipo:"}
                              << QStringList{"&Abrir", "Cancelar"};
    }
    void fileDialog()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, buttons);
        QFileDialog d(nullptr, QStringLiteral("Salvar XML"));
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setAcceptMode(QFileDialog::AcceptMode(mode));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QStringList shownLabels = texts<QLabel>(&d, &QLabel::text);
        for (const QString &l : labels)
            QVERIFY2(shownLabels.contains(l), qPrintable(shownLabels.join(u'|')));
        const QStringList shownButtons = texts<QPushButton>(&d, &QPushButton::text);
        for (const QString &b : buttons)
            QVERIFY2(shownButtons.contains(b), qPrintable(shownButtons.join(u'|')));
        d.reject();
    }

    void printDialog()
    {
        QPrinter printer;
        QPrintDialog d(&printer);
        QCOMPARE(d.windowTitle(), QStringLiteral("Imprimir"));
        const QStringList buttons = texts<QPushButton>(&d, &QPushButton::text);
        QVERIFY2(buttons.contains(QStringLiteral("&Imprimir")), qPrintable(buttons.join(u'|')));
        QVERIFY2(buttons.contains(QStringLiteral("Cancelar")), qPrintable(buttons.join(u'|')));
        const QStringList groups = texts<QGroupBox>(&d, &QGroupBox::title);
        QVERIFY2(groups.contains(QStringLiteral("Impressora")), qPrintable(groups.join(u'|')));
        QVERIFY2(groups.contains(QStringLiteral("Intervalo de impressão")), qPrintable(groups.join(u'|')));
    }

    void standardButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Ok") << int(QDialogButtonBox::Ok) << "OK";
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "Cancelar";
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << "Salvar";
        QTest::newRow("Open") << int(QDialogButtonBox::Open) << "Abrir";
        QTest::newRow("Close") << int(QDialogButtonBox::Close) << "Fechar";
        QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << "&Sim";
        QTest::newRow("No") << int(QDialogButtonBox::No) << "&Não";
    }
    void standardButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        const auto which = QDialogButtonBox::StandardButton(button);
        QDialogButtonBox box{which};
        QCOMPARE(box.button(which)->text(), text);
    }

    // Loading again replaces the translator; the texts stay Portuguese.
    void loadingAgain()
    {
        QVERIFY(loadQtTranslations());
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Procurar em:"));
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
