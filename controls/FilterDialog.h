#pragma once

#include "GridFilter.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The custom filter of one column: two conditions joined by E or OU, with
// the wildcard hints. A value that does not fit the column is refused with
// "Valor invalido" and the dialog stays open.
class FilterDialog : public QDialog
{
    Q_OBJECT
public:
    FilterDialog(const QString &caption, const FieldDef &field, const std::optional<ColumnFilter> &current,
                 QWidget *parent = nullptr);

    // "Use", a space, the wildcard, a space and the rest of the hint.
    static QString hintLine(QChar wildcard, GridText::Id rest);

    ColumnFilter result() const { return m_result; }

    QComboBox *op1;
    QLineEdit *value1;
    QLineEdit *value1b;
    QRadioButton *andJoin;
    QRadioButton *orJoin;
    QComboBox *op2;
    QLineEdit *value2;
    QLineEdit *value2b;
    QLabel *hintSingle;
    QLabel *hintSeries;

    void accept() override;

private:
    bool readCondition(QComboBox *op, QLineEdit *a, QLineEdit *b, FilterCondition *out);
    FieldDef m_field;
    ColumnFilter m_result;
};

// Lets the user hide and show the grid's columns.
class ColumnCustomization : public QDialog
{
    Q_OBJECT
public:
    ColumnCustomization(const QStringList &captions, const QList<bool> &visible, QWidget *parent = nullptr);

signals:
    void visibilityChanged(int column, bool visible);
};
