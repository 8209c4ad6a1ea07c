#include "DateEdit.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QDate kNullDate(1899, 12, 30);

QString shortFormat()
{
    // Four-digit years whatever the locale's short form says, so that a date
    // typed and read back is the same day.
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    if (!f.contains(QStringLiteral("yyyy")))
        f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return f;
}

} // namespace

DateEdit::DateEdit(QWidget *parent) : ButtonEdit(QStringLiteral("calendarButton"), QStringLiteral("Calendário"), parent)
{
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        if (m_checkOnExit)
            setDate(date());
        emit editingFinished();
    });
    connect(m_button, &QToolButton::clicked, this, &DateEdit::openCalendar);
}

QDate DateEdit::parse(const QString &text)
{
    const QString t = text.trimmed();
    QDate d = QLocale().toDate(t, shortFormat());
    if (!d.isValid())
        d = QLocale().toDate(t, QLocale::ShortFormat);
    if (!d.isValid())
        return QDate::currentDate();
    return d == kNullDate ? QDate() : d;
}

QString DateEdit::format(const QDate &date)
{
    return QLocale().toString(date.isNull() ? kNullDate : date, shortFormat());
}

QDate DateEdit::date() const { return parse(m_edit->text()); }
void DateEdit::setDate(const QDate &date) { m_edit->setText(format(date)); }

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
