#include "FileDialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#endif

namespace FileDialogs {

namespace {
std::function<QString(const SaveRequest &)> g_answer;
std::function<QString(const OpenRequest &)> g_openAnswer;
}

QString toQtFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        out << (description.contains(u'(') ? description : QStringLiteral("%1 (%2)").arg(description, pattern));
    }
    return out.join(QStringLiteral(";;"));
}

QString getSaveFileName(QWidget *parent, const SaveRequest &request)
{
    if (g_answer)
        return g_answer(request);
    QFileDialog dialog(parent, request.title, request.proposedName, toQtFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString getOpenFileName(QWidget *parent, const OpenRequest &request)
{
    if (g_openAnswer)
        return g_openAnswer(request);
    QFileDialog dialog(parent, request.title, request.startPath, toQtFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (QFileInfo(request.startPath).isFile())
        dialog.selectFile(request.startPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void setTestAnswer(std::function<QString(const SaveRequest &)> answer) { g_answer = std::move(answer); }
void setOpenTestAnswer(std::function<QString(const OpenRequest &)> answer) { g_openAnswer = std::move(answer); }

} // namespace FileDialogs

namespace Shell {

namespace {
std::function<void(const QString &)> g_opener;
}

void openFolder(const QString &path)
{
    if (g_opener) {
        g_opener(path);
        return;
    }
#ifdef Q_OS_WIN
    // The shell's "open" verb, as Explorer opens a folder on a double click.
    const QString native = QDir::toNativeSeparators(path);
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t *>(native.utf16()), nullptr, nullptr, SW_SHOWNORMAL);
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

void setTestOpener(std::function<void(const QString &)> opener) { g_opener = std::move(opener); }

} // namespace Shell
