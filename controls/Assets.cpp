#include "Assets.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library: nothing would pull them into the
// program unless something calls their initialiser.
static void initAssets()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(done);
}

QPixmap assetPixmap(const QString &path)
{
    initAssets();
    QSvgRenderer svg(path);
    if (!svg.isValid())
        return {};
    QPixmap pixmap(svg.defaultSize());
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    svg.render(&p);
    return pixmap;
}

QIcon assetIcon(const QString &path)
{
    initAssets();
    return QIcon(path);
}
