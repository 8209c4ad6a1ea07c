#pragma once

#include <QComboBox>

class DataSet;
class DataSetModel;
class QTableView;

// A drop-down over a data set: the list shows chosen columns with their
// captions, the edit shows one field, the value is another (the key).
// closeUp() fires every time the list closes, chosen or not, once the value
// that closed it is in place, and also when the keyboard or the wheel changes
// the value without the list, so what the edit shows never disagrees with
// value().
class LookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    struct Column
    {
        QString field;
        QString caption;
        int width;
    };

    explicit LookupComboBox(QWidget *parent = nullptr);

    void setDataSet(DataSet *set, const QString &keyField, const QString &listField, const QList<Column> &columns);

    QString value() const; // the key of the current row, empty when none
    QString text() const { return currentText(); }

    void showPopup() override;
    void hidePopup() override;

signals:
    void closeUp();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void restoreValue();
    void finishCloseUp();

    DataSetModel *m_model = nullptr;
    QTableView *m_view = nullptr;
    QString m_keyField;
    QString m_heldValue; // kept across reloads of the list
    QList<Column> m_columns;
    bool m_popupShown = false;
};
