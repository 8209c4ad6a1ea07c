#pragma once

#include "ButtonEdit.h"

#include <QDate>


// A date field: a text edit in the workstation's short date format with a
// button that opens a calendar. A text that is empty or not a date reads as
// today; 30/12/1899 is the one text that reads as the null date.
class DateEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

    QDate date() const;
    void setDate(const QDate &date);

    void setCalendarTitle(const QString &title) { m_calendarTitle = title; }
    QString calendarTitle() const { return m_calendarTitle; }

    // When set, leaving the field rewrites its text as the date it reads as.
    void setCheckOnExit(bool check) { m_checkOnExit = check; }


    // The date a text stands for, as date() reads it.
    static QDate parse(const QString &text);
    static QString format(const QDate &date);

    void openCalendar();

signals:
    void editingFinished();

private:
    QString m_calendarTitle;
    bool m_checkOnExit = false;
};
