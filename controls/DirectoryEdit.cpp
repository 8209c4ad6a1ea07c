#include "DirectoryEdit.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QToolButton>

DirectoryEdit::DirectoryEdit(QWidget *parent)
    : ButtonEdit(QStringLiteral("folderButton"), QStringLiteral("Selecionar Diretório"), parent)
{
    connect(m_button, &QToolButton::clicked, this, &DirectoryEdit::chooseFolder);
}

void DirectoryEdit::chooseFolder()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Selecionar Diretório"), m_edit->text());
    if (!dir.isEmpty())
        m_edit->setText(QDir::toNativeSeparators(dir));
}
