#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program's file dialogs. Filters are written "description | pattern"
// pairs joined by '|'. Tests may answer in the user's place; they then see
// exactly what the dialog would have been asked.
namespace FileDialogs {

struct SaveRequest
{
    QString title;
    QString filter;
    QString proposedName;  // a name, or a path whose folder the dialog opens in
    QString defaultSuffix; // added when the typed name has none
    bool confirmOverwrite = false;
};

// The chosen path, or empty when the user cancelled.
QString getSaveFileName(QWidget *parent, const SaveRequest &request);

struct OpenRequest
{
    QString title;
    QString filter;
    QString startPath; // a file the dialog selects, or a folder it opens in
};

// The chosen existing file, or empty when the user cancelled.
QString getOpenFileName(QWidget *parent, const OpenRequest &request);

// The same filter in the form the toolkit's dialog takes.
QString toQtFilter(const QString &filter);

// Tests: answer every save dialog with this function (empty = cancel);
// pass nothing to go back to the real dialog.
void setTestAnswer(std::function<QString(const SaveRequest &)> answer);
// The same for every open dialog.
void setOpenTestAnswer(std::function<QString(const OpenRequest &)> answer);

} // namespace FileDialogs

// Opens a folder in the system's file manager. Tests may watch instead.
namespace Shell {
void openFolder(const QString &path);
void setTestOpener(std::function<void(const QString &)> opener);
} // namespace Shell
