#pragma once

#include "DataGrid.h"

class DataSet;

// The note grid's columns, captions and row colours.
namespace NoteGrid {

void setup(DataGrid *grid, DataSet *notes);

// The colours of a note row: red with white text for the receipt "-",
// light grey for the current row, else the alternating styles.
DataGrid::Colors cxgrdbtblvwGrid1DBTableView1CustomDrawCell(const DataSet &notes, int dataRow, int place, bool current);

// The styles of the alternating rows and the special rows.
QColor evenBackground();  // money green
QColor oddBackground();   // the system's tooltip background
QColor contentText();     // dark grey
QColor currentBackground();

} // namespace NoteGrid
