/*
 * Prepares a DataGrid for the note list: setup() names the grid, binds seven columns to data set
 * fields, attaches the set and installs a colour callback. The callback works out a cell's colours
 * from the row's RECIBO field, its place on screen and whether it is the current row. It holds the
 * data set by pointer, so the set must live as long as the grid can still paint.
 */
#include "NoteGrid.h"

#include "DataSet.h"
#include "Fonts.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

namespace NoteGrid {

QColor evenBackground() { return QColor(192, 220, 192); }
QColor oddBackground() { return QApplication::palette().color(QPalette::ToolTipBase); }
QColor contentText() { return QColor(54, 54, 54); }
QColor currentBackground() { return QColor(234, 234, 234); }

// Later rules override earlier ones: the alternating style is the base, RECIBO "-" replaces it,
// and the current row replaces both. A current row with "-" therefore shows grey, not red.
DataGrid::Colors cxgrdbtblvwGrid1DBTableView1CustomDrawCell(const DataSet &notes, int dataRow, int place, bool current)
{
    // cxstyl1 on the 1st, 3rd, ... rows, cxstyl2 on the others.
    DataGrid::Colors c{place % 2 == 0 ? evenBackground() : oddBackground(), contentText()};
    // With a negative index, or a row outside 0 to recordCount() - 1, nothing is read and the
    // alternating style stays.
    const int recibo = notes.fieldIndex(u"RECIBO");
    if (recibo >= 0 && dataRow >= 0 && dataRow < notes.recordCount()) {
        const QVariant v = notes.value(dataRow, recibo);
        if (!v.isNull() && v.toString() == QStringLiteral("-"))
            c = {QColor(255, 0, 0), QColor(Qt::white)};
    }
    if (current)
        c = {currentBackground(), contentText()};
    return c;
}

void setup(DataGrid *grid, DataSet *notes)
{
    grid->setObjectName(QStringLiteral("cxgrd1"));
    grid->setToolTip(QStringLiteral("Resultado da Pesquisa"));
    grid->view()->setObjectName(QStringLiteral("cxgrdbtblvwGrid1DBTableView1"));
    grid->view()->setFont(uiFont(QStringLiteral("Verdana"), 8));
    grid->addColumn(QStringLiteral("cxgrdbclmnGrid1DBTableView1DBColumn2"), QStringLiteral("Chave NFE/NFCE"),
                    QStringLiteral("CHAVE"), 333);
    grid->addColumn(QStringLiteral("cxgrdbclmnGrid1DBTableView1DBColumn6"), QStringLiteral("Valor"),
                    QStringLiteral("VALOR"), 75);
    grid->addColumn(QStringLiteral("cxgrdbclmnGrid1DBTableView1DBColumn3"), QStringLiteral("Data"),
                    QStringLiteral("DATA"), 79);
    grid->addColumn(QStringLiteral("cxgrdbclmnGrid1DBTableView1DBColumn1"), QStringLiteral("Hora"),
                    QStringLiteral("HORA"), 76);
    grid->addColumn(QStringLiteral("cxgrdbclmnGrid1DBTableView1DBColumn4"), QStringLiteral("Protocolo"),
                    QStringLiteral("PROTOCOLO"), 116);
    grid->addColumn(QStringLiteral("cxgrdbclmnGrid1DBTableView1DBColumn5"), QStringLiteral("Numero"),
                    QStringLiteral("NUMERO"), 49);
    grid->addColumn(QStringLiteral("cxgrdbclmnGrid1DBTableView1DBColumn7"), QStringLiteral("Recibo"),
                    QStringLiteral("RECIBO"), 116);
    grid->setDataSet(notes);
    grid->setGroupCountSummary(2, QStringLiteral("Registros: "));
    grid->setCustomDrawCell([notes](int dataRow, int place, bool current) {
        return cxgrdbtblvwGrid1DBTableView1CustomDrawCell(*notes, dataRow, place, current);
    });
}

} // namespace NoteGrid
