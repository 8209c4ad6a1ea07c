#pragma once

#include "ButtonEdit.h"

#include <QDate>


// A date field: a masked text edit, dd/mm/yyyy with fixed slashes, and a
// button that opens a calendar. Typed digits fill the places of the mask; a
// pasted whole date ("1/3/2026", "01/03/26") replaces the field. A text that
// is empty or not a date reads as today, and the field then shows today;
// 30/12/1899 is the one text that reads as the null date. Its text() is the
// mask as shown: "  /  /    " when nothing is typed.
class DateEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);
    ~DateEdit() override;

    // Falls back to today, and shows it, when the text is not a date.
    QDate date() const;
    void setDate(const QDate &date);

    void setCalendarTitle(const QString &title) { m_calendarTitle = title; }
    QString calendarTitle() const { return m_calendarTitle; }

    // When set, leaving the field empty also rewrites it, as today. Without
    // it an empty field stays empty, so that a window can tell "no date".
    void setCheckOnExit(bool check) { m_checkOnExit = check; }


    // The date a text stands for, as date() reads it: today when the text
    // is not a date.
    static QDate parse(const QString &text);
    // The field's text for a date.
    static QString format(const QDate &date);
    // Whether a text names a day of the calendar as the field reads it:
    // false for the empty mask, a part-typed date or 31/02/2026, which
    // parse() and date() take as today.
    static bool isDate(const QString &text);

    void openCalendar();

signals:
    void editingFinished();

private:
    friend class DateLineEdit;
    void pasteDate();
    void left();

    QString m_calendarTitle;
    bool m_checkOnExit = false;
};
