/*
 * Lays a line edit and a small button side by side without a gap and passes text in and out
 * through the edit.
 */
#include "ButtonEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

ButtonEdit::ButtonEdit(const QString &buttonName, const QString &buttonHint, QWidget *parent, QLineEdit *edit)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = edit ? edit : new QLineEdit(this);
    // An edit handed in may come with another parent or none; from here on this widget owns it.
    m_edit->setParent(this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_button = new QToolButton(this);
    m_button->setObjectName(buttonName);
    m_button->setText(QStringLiteral("…"));
    m_button->setToolTip(buttonHint);
    // The button never takes the focus, so a click on it leaves the edit's focus alone.
    m_button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
}

// A masked edit reads as it shows, blanks in the empty places included.
QString ButtonEdit::text() const { return m_edit->inputMask().isEmpty() ? m_edit->text() : m_edit->displayText(); }
void ButtonEdit::setText(const QString &text) { m_edit->setText(text); }
