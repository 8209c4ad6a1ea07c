#include "ReportAssets.h"

#include <QtGlobal>

static void initReportResource() { Q_INIT_RESOURCE(report); }

void ReportAssets::init()
{
    static const bool done = [] {
        initReportResource();
        return true;
    }();
    Q_UNUSED(done);
}
