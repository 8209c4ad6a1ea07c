#include "DirectoryEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

DirectoryEdit::DirectoryEdit(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("folderButton"));
    m_button->setText(QStringLiteral("…"));
    m_button->setToolTip(QStringLiteral("Selecionar Diretório"));
    m_button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_button, &QToolButton::clicked, this, &DirectoryEdit::chooseFolder);
}

QString DirectoryEdit::text() const { return m_edit->text(); }
void DirectoryEdit::setText(const QString &text) { m_edit->setText(text); }

void DirectoryEdit::chooseFolder()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Selecionar Diretório"), m_edit->text());
    if (!dir.isEmpty())
        m_edit->setText(QDir::toNativeSeparators(dir));
}
