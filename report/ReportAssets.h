#pragma once

#include <QString>

// The pictures of the printed reports, in assets/report.qrc.
namespace ReportAssets {

inline const QString logo = QStringLiteral(":/assets/report-logo.svg");

// The resources live in a static library; nothing pulls them into the
// program unless something calls their initialiser.
void init();

} // namespace ReportAssets
