#include "Clicks.h"

#include "DataGrid.h"
#include "LookupComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace Clicks {

void openList(LookupComboBox *combo)
{
    combo->showPopup();
    QTest::qWait(QApplication::doubleClickInterval() + 50);
}

void clickListRow(LookupComboBox *combo, int row)
{
    QAbstractItemView *view = combo->view();
    const QModelIndex index = view->model()->index(row, combo->modelColumn());
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

namespace {
// What a person's double click sends: QTest's own sends the second press
// alone, which a view takes as a press where nothing was pressed before.
void doubleClickAt(QWidget *widget, QPoint pos)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}
} // namespace

QModelIndex placeIndex(DataGrid *grid, int place)
{
    QTreeView *view = grid->view();
    const int column = grid->visibleColumns().value(0, 0);
    QModelIndex index = view->model()->index(0, column);
    for (int i = 0; i < place && index.isValid(); ++i)
        index = view->indexBelow(index);
    return index;
}

void clickRow(DataGrid *grid, int place)
{
    QTreeView *view = grid->view();
    const QModelIndex index = placeIndex(grid, place);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

void doubleClickRow(DataGrid *grid, int place)
{
    QTreeView *view = grid->view();
    const QModelIndex index = placeIndex(grid, place);
    view->scrollTo(index);
    doubleClickAt(view->viewport(), view->visualRect(index).center());
}

void doubleClickBelowRows(DataGrid *grid)
{
    QWidget *viewport = grid->view()->viewport();
    doubleClickAt(viewport, QPoint(viewport->width() / 2, viewport->height() - 3));
}

void clickHeader(DataGrid *grid, int column)
{
    QHeaderView *header = grid->view()->header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

QString saveWithKeys(QFileDialog *dialog, const QString &typeStartsWith, const QString &fileName)
{
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    if (!types)
        return QStringLiteral("the dialog has no list of file types");
    const int index = types->findText(typeStartsWith, Qt::MatchStartsWith);
    if (index < 0)
        return QStringLiteral("no file type starts with ") + typeStartsWith;
    QTest::keyClick(types, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(types, Qt::Key_Down);
    // Typed over the proposed name: selectFile() leaves the name alone once
    // the dialog has come up with its focus there.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return QStringLiteral("the dialog has no file name field");
    QApplication::setActiveWindow(dialog);
    name->setFocus();
    if (QApplication::focusWidget() != name)
        return QStringLiteral("the file name field did not take the focus");
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, fileName);
    QMetaObject::invokeMethod(dialog, "accept");
    return {};
}

} // namespace Clicks
