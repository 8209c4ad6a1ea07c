#include "DateEdit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QDate kNullDate(1899, 12, 30);

// Brazilian dates whatever the workstation's settings: the mask's places
// are day, month and year in this order.
const QString kFieldFormat = QStringLiteral("dd/MM/yyyy");

bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

// Day, month and year between slashes, the day and the month with one or
// two digits and the year with four or two (26 is 2026); or the eight digits
// of ddmmyyyy. Blanks inside the parts are the mask's empty places.
QDate readDate(const QString &text)
{
    const QString t = text.trimmed();
    QString day, month, year;
    if (t.size() == 8 && allDigits(t)) {
        day = t.mid(0, 2);
        month = t.mid(2, 2);
        year = t.mid(4, 4);
    } else {
        const QStringList parts = t.split(u'/');
        if (parts.size() != 3)
            return {};
        day = QString(parts[0]).remove(u' ');
        month = QString(parts[1]).remove(u' ');
        year = QString(parts[2]).remove(u' ');
    }
    if (!allDigits(day) || !allDigits(month) || !allDigits(year) || day.size() > 2 || month.size() > 2
        || (year.size() != 2 && year.size() != 4))
        return {};
    const int y = year.toInt() + (year.size() == 2 ? 2000 : 0);
    return QDate(y, month.toInt(), day.toInt());
}

bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (c != u' ' && c != u'/')
            return false;
    return true;
}

} // namespace

// The field's edit: a paste and its menu go through the field, Tab selects
// the whole date so that typing replaces it, and leaving it shows the date
// it reads as.
class DateLineEdit : public QLineEdit
{
public:
    DateEdit *field = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (field && event->matches(QKeySequence::Paste) && !isReadOnly()) {
            field->pasteDate();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!field) {
            QLineEdit::contextMenuEvent(event);
            return;
        }
        QMenu *menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
        for (QAction *a : menu->actions()) {
            if (a->text().section(u'\t', 0, 0) == pasteText) {
                disconnect(a, &QAction::triggered, nullptr, nullptr);
                connect(a, &QAction::triggered, field, [f = field] { f->pasteDate(); });
            }
        }
        menu->popup(event->globalPos());
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // A masked edit would only put the cursor on the first place.
        const Qt::FocusReason r = event->reason();
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason)
            selectAll();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        // A menu or a box over the window is no exit from the field.
        const Qt::FocusReason r = event->reason();
        if (field && r != Qt::PopupFocusReason && r != Qt::ActiveWindowFocusReason)
            field->left();
        QLineEdit::focusOutEvent(event);
    }
};

DateEdit::DateEdit(QWidget *parent)
    : ButtonEdit(QStringLiteral("calendarButton"), QStringLiteral("Calendário"), parent, new DateLineEdit)
{
    static_cast<DateLineEdit *>(m_edit)->field = this;
    m_edit->setInputMask(QStringLiteral("99/99/9999; "));
    connect(m_button, &QToolButton::clicked, this, &DateEdit::openCalendar);
}

DateEdit::~DateEdit()
{
    // The edit outlives this part of the field while the widget goes.
    static_cast<DateLineEdit *>(m_edit)->field = nullptr;
}

QDate DateEdit::parse(const QString &text)
{
    const QDate d = readDate(text);
    if (!d.isValid())
        return QDate::currentDate();
    return d == kNullDate ? QDate() : d;
}

bool DateEdit::isDate(const QString &text) { return readDate(text).isValid(); }

QString DateEdit::format(const QDate &date) { return (date.isNull() ? kNullDate : date).toString(kFieldFormat); }

QDate DateEdit::date() const
{
    if (!readDate(text()).isValid()) {
        // What the caller goes on with is what the user sees.
        const QDate today = QDate::currentDate();
        m_edit->setText(format(today));
        return today;
    }
    return parse(text());
}

void DateEdit::setDate(const QDate &date) { m_edit->setText(format(date)); }

// A whole date replaces the field wherever the cursor is; anything else goes
// into the mask's places as typed text would.
void DateEdit::pasteDate()
{
    const QDate d = readDate(QGuiApplication::clipboard()->text());
    if (!d.isValid()) {
        m_edit->paste();
        return;
    }
    m_edit->selectAll();
    m_edit->insert(d.toString(kFieldFormat));
}

void DateEdit::left()
{
    if (!isBlank(text()) || m_checkOnExit) {
        const QDate d = readDate(text());
        const QString shown = d.isValid() ? d.toString(kFieldFormat) : format(QDate::currentDate());
        if (shown != text())
            m_edit->setText(shown);
    }
    emit editingFinished();
}

void DateEdit::openCalendar()
{
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("calendarPopup"));
    auto *box = new QVBoxLayout(popup);
    box->setContentsMargins(2, 2, 2, 2);
    if (!m_calendarTitle.isEmpty()) {
        auto *title = new QLabel(m_calendarTitle, popup);
        title->setObjectName(QStringLiteral("calendarTitle"));
        title->setAlignment(Qt::AlignCenter);
        box->addWidget(title);
    }
    auto *calendar = new QCalendarWidget(popup);
    calendar->setObjectName(QStringLiteral("calendar"));
    const QDate current = date();
    calendar->setSelectedDate(current.isNull() ? QDate::currentDate() : current);
    box->addWidget(calendar);
    connect(calendar, &QCalendarWidget::clicked, this, [this, popup](const QDate &d) {
        setDate(d);
        popup->close();
        m_edit->setFocus();
        emit editingFinished();
    });
    connect(calendar, &QCalendarWidget::activated, this, [this, popup](const QDate &d) {
        setDate(d);
        popup->close();
        m_edit->setFocus();
        emit editingFinished();
    });
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    calendar->setFocus();
}
