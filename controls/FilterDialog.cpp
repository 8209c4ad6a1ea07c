#include "FilterDialog.h"

#include "MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace GridText;

QString FilterDialog::hintLine(QChar wildcard, Id rest)
{
    return text(UseHint) + u' ' + wildcard + u' ' + text(rest);
}

FilterDialog::FilterDialog(const QString &caption, const FieldDef &field, const std::optional<ColumnFilter> &current,
                           QWidget *parent)
    : QDialog(parent), m_field(field)
{
    setObjectName(QStringLiteral("FilterDialog"));
    setWindowTitle(text(CustomFilterCaption));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(text(ShowRowsWhere), this);
    auto *column = new QLabel(caption, this);
    QFont bold = column->font();
    bold.setBold(true);
    column->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(column);

    auto makeRow = [this](QComboBox *&op, QLineEdit *&a, QLineEdit *&b, bool optional) {
        auto *row = new QHBoxLayout;
        op = new QComboBox(this);
        if (optional)
            op->addItem(QString(), -1);
        for (FilterOp o : GridFilter::operators())
            op->addItem(GridFilter::opText(o), int(o));
        a = new QLineEdit(this);
        b = new QLineEdit(this);
        b->hide();
        row->addWidget(op);
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        connect(op, &QComboBox::currentIndexChanged, this, [op, a, b] {
            const int v = op->currentData().toInt();
            const bool any = v >= 0;
            a->setEnabled(any && GridFilter::needsValue(FilterOp(v)));
            b->setVisible(any && GridFilter::needsSecondValue(FilterOp(v)));
        });
        return row;
    };
    layout->addLayout(makeRow(op1, value1, value1b, false));
    auto *joins = new QHBoxLayout;
    andJoin = new QRadioButton(text(CustomAnd), this);
    orJoin = new QRadioButton(text(CustomOr), this);
    andJoin->setChecked(true);
    joins->addWidget(andJoin);
    joins->addWidget(orJoin);
    joins->addStretch();
    layout->addLayout(joins);
    layout->addLayout(makeRow(op2, value2, value2b, true));
    value2->setEnabled(false);

    hintSingle = new QLabel(hintLine(u'_', SingleCharHint), this);
    hintSeries = new QLabel(hintLine(u'%', SeriesHint), this);
    hintSingle->setObjectName(QStringLiteral("hintSingle"));
    hintSeries->setObjectName(QStringLiteral("hintSeries"));
    layout->addWidget(hintSingle);
    layout->addWidget(hintSeries);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &FilterDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FilterDialog::reject);
    layout->addWidget(buttons);

    if (current) {
        auto fill = [](QComboBox *op, QLineEdit *a, QLineEdit *b, const FilterCondition &c) {
            op->setCurrentIndex(op->findData(int(c.op)));
            a->setText(c.text);
            b->setText(c.text2);
        };
        fill(op1, value1, value1b, current->first);
        if (current->second)
            fill(op2, value2, value2b, *current->second);
        orJoin->setChecked(current->orJoin);
    }
}

bool FilterDialog::readCondition(QComboBox *op, QLineEdit *a, QLineEdit *b, FilterCondition *out)
{
    out->op = FilterOp(op->currentData().toInt());
    out->text = a->text();
    out->text2 = b->text();
    const bool pattern = out->op == FilterOp::Like || out->op == FilterOp::NotLike || out->op == FilterOp::BeginsWith
        || out->op == FilterOp::NotBeginsWith || out->op == FilterOp::EndsWith || out->op == FilterOp::NotEndsWith
        || out->op == FilterOp::Contains || out->op == FilterOp::NotContains;
    if (!GridFilter::needsValue(out->op) || pattern)
        return true;
    const auto v1 = GridFilter::parseValue(out->text, m_field);
    if (!v1)
        return false;
    out->value = *v1;
    if (GridFilter::needsSecondValue(out->op)) {
        const auto v2 = GridFilter::parseValue(out->text2, m_field);
        if (!v2)
            return false;
        out->value2 = *v2;
    }
    return true;
}

void FilterDialog::accept()
{
    ColumnFilter f;
    bool ok = readCondition(op1, value1, value1b, &f.first);
    if (ok && op2->currentData().toInt() >= 0) {
        FilterCondition second;
        ok = readCondition(op2, value2, value2b, &second);
        f.second = second;
    }
    if (!ok) {
        Msg::error(text(InvalidValue));
        return;
    }
    f.orJoin = orJoin->isChecked();
    m_result = f;
    QDialog::accept();
}

ColumnCustomization::ColumnCustomization(const QStringList &captions, const QList<bool> &visible, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ColumnCustomization"));
    setWindowTitle(text(Customization));
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    auto *list = new QListWidget(tabs);
    list->setObjectName(QStringLiteral("columns"));
    for (int i = 0; i < captions.size(); ++i) {
        auto *item = new QListWidgetItem(captions[i], list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(visible.value(i, true) ? Qt::Checked : Qt::Unchecked);
    }
    tabs->addTab(list, text(Columns));
    layout->addWidget(tabs);
    connect(list, &QListWidget::itemChanged, this,
            [this, list](QListWidgetItem *item) { emit visibilityChanged(list->row(item), item->checkState() == Qt::Checked); });
}
