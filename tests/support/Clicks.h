#pragma once

#include <QModelIndex>
#include <QString>

class DataGrid;
class QFileDialog;
class LookupComboBox;

// The mouse as a person uses it on the program's lists and grid.
namespace Clicks {

// Opens the combo's list and waits until it takes a click: an open list
// ignores a release that comes as quickly as a double click.
void openList(LookupComboBox *combo);
// Presses and releases on a row of the open list.
void clickListRow(LookupComboBox *combo, int row);

// The grid's place (0 = first row shown, group rows counted) on screen.
QModelIndex placeIndex(DataGrid *grid, int place);
void clickRow(DataGrid *grid, int place);
void doubleClickRow(DataGrid *grid, int place);
// A double click on the empty part of the grid, below its last row.
void doubleClickBelowRows(DataGrid *grid);
// A click on a column's header.
void clickHeader(DataGrid *grid, int column);

// In an open save dialog (Qt's own): picks the file type whose name starts
// with `typeStartsWith` from its list with the keys, types `fileName` over
// the proposed name and accepts. Empty, or what was missing.
QString saveWithKeys(QFileDialog *dialog, const QString &typeStartsWith, const QString &fileName);

} // namespace Clicks
