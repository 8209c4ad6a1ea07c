/*
 * Shows a data set as a drop-down table with chosen columns and captions, and reports the user's
 * choice by the key field of the row. setDataSet comes first: it builds the model and the view
 * that the rest relies on. A choice, whether from the list, the keyboard or the wheel, is stored
 * in m_heldValue before closeUp is emitted. When the data set reloads, the columns are set up
 * again and the held key is looked for among the new rows.
 */
#include "LookupComboBox.h"

#include "DataSet.h"
#include "DataSetModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QWheelEvent>

namespace {

// The list's captions are the lookup's own, not the field names.
class CaptionModel : public DataSetModel
{
public:
    CaptionModel(DataSet *set, const QList<LookupComboBox::Column> &columns, QObject *parent)
        : DataSetModel(set, parent), m_columns(columns)
    {
    }
    // Sections are matched to columns by field name, ignoring case; a field without a column of
    // its own keeps the base model's header.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role == Qt::DisplayRole && o == Qt::Horizontal && dataSet()) {
            const QString field = section < dataSet()->fieldCount() ? dataSet()->fieldDefs().at(section).name : QString();
            for (const auto &c : m_columns)
                if (c.field.compare(field, Qt::CaseInsensitive) == 0)
                    return c.caption;
        }
        return DataSetModel::headerData(section, o, role);
    }

private:
    QList<LookupComboBox::Column> m_columns;
};

} // namespace

LookupComboBox::LookupComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(12);
}

void LookupComboBox::setDataSet(DataSet *set, const QString &keyField, const QString &listField,
                                const QList<Column> &columns)
{
    m_keyField = keyField;
    m_columns = columns;
    m_model = new CaptionModel(set, columns, this);

    m_view = new QTableView(this);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setShowGrid(false);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->setWordWrap(false);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view gets its model from the combo box, so its header has sections only after these two
    // calls; applyColumns has to come later.
    setModel(m_model);
    setView(m_view);

    // Holds the set pointer for every later reset, so the data set must outlive this connection.
    // An unknown list field falls back to column 0.
    auto applyColumns = [this, set, listField] {
        setModelColumn(std::max(0, set->fieldIndex(listField)));
        for (int c = 0; c < m_model->columnCount(); ++c) {
            const QString field = set->fieldDefs().at(c).name;
            auto it = std::find_if(m_columns.begin(), m_columns.end(),
                                   [&](const Column &col) { return col.field.compare(field, Qt::CaseInsensitive) == 0; });
            m_view->setColumnHidden(c, it == m_columns.end());
            if (it != m_columns.end())
                m_view->setColumnWidth(c, it->width);
        }
        // Keep the visible columns in the order asked for.
        QHeaderView *h = m_view->horizontalHeader();
        // The position is asked for anew at each step because earlier moves shift the others. With
        // code, name, city and the order city, code: city goes from 2 to 0, and code, now at 1,
        // stays.
        for (int i = 0; i < m_columns.size(); ++i) {
            const int logical = set->fieldIndex(m_columns[i].field);
            if (logical >= 0)
                h->moveSection(h->visualIndex(logical), i);
        }
    };
    applyColumns();
    // Connected after setModel and setView, so the combo box and the view have dealt with the
    // reset before the columns and the row are put back.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, applyColumns] {
        applyColumns();
        restoreValue();
    });
    restoreValue();
}

// Empty when nothing is chosen, the key field is unknown or the row is past the end of the set.
QString LookupComboBox::value() const
{
    if (!m_model || currentIndex() < 0 || !m_model->dataSet())
        return {};
    DataSet *set = m_model->dataSet();
    const int c = set->fieldIndex(m_keyField);
    return c < 0 || currentIndex() >= set->recordCount() ? QString() : FieldConvert::toText(set->value(currentIndex(), c));
}

void LookupComboBox::restoreValue()
{
    // A reloaded list shows the same company again when it still holds it.
    DataSet *set = m_model->dataSet();
    const int c = set->fieldIndex(m_keyField);
    // The first row with the held key wins. If none has it the selection is cleared but
    // m_heldValue stays, so a later reload that brings the key back selects it again.
    int row = -1;
    if (!m_heldValue.isEmpty() && c >= 0)
        for (int r = 0; r < set->recordCount() && row < 0; ++r)
            if (FieldConvert::toText(set->value(r, c)) == m_heldValue)
                row = r;
    // Putting a row back is not a choice of the user, so currentIndexChanged stays silent.
    const QSignalBlocker block(this);
    setCurrentIndex(row);
}

void LookupComboBox::showPopup()
{
    m_popupShown = true;
    if (m_view) {
        int width = 0;
        for (const Column &c : std::as_const(m_columns))
            width += c.width;
        // Columns of 60 and 200 ask for 284 pixels; a wider combo box sets the width instead.
        m_view->setMinimumWidth(std::max(width + 24, this->width()));
    }
    QComboBox::showPopup();
}

void LookupComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Qt may call this with no list open; the flag keeps that from emitting closeUp.
    if (!m_popupShown)
        return;
    m_popupShown = false;
    // A click or Enter on the list hides it first and sets the new index
    // only afterwards, in the same event: read the value once that is done.
    QMetaObject::invokeMethod(this, &LookupComboBox::finishCloseUp, Qt::QueuedConnection);
}

// Also runs when the list was closed without a new choice, so closeUp does not mean that the value
// changed.
void LookupComboBox::finishCloseUp()
{
    m_heldValue = value();
    emit closeUp();
}

void LookupComboBox::keyPressEvent(QKeyEvent *event)
{
    const int before = currentIndex();
    QComboBox::keyPressEvent(event);
    // With the list closed a key can change the row without hidePopup, so it is reported here. If
    // the key opened the list, finishCloseUp reports later.
    if (!m_popupShown && currentIndex() != before) {
        m_heldValue = value();
        emit closeUp();
    }
}

void LookupComboBox::wheelEvent(QWheelEvent *event)
{
    const int before = currentIndex();
    QComboBox::wheelEvent(event);
    // Same rule as for keys: a turn that leaves the row as it was, at either end for instance,
    // emits nothing.
    if (!m_popupShown && currentIndex() != before) {
        m_heldValue = value();
        emit closeUp();
    }
}
