#include "GridHeader.h"

#include "GridWording.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace {

int mimeColumn(const QMimeData *mime, const char *type)
{
    bool ok = false;
    const int c = mime ? mime->data(QLatin1String(type)).toInt(&ok) : -1;
    return ok ? c : -1;
}

void beginDrag(QWidget *source, const char *type, int column, const QString &caption)
{
    auto *drag = new QDrag(source);
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(type), QByteArray::number(column));
    mime->setText(caption);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

} // namespace

GridHeader::GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setAcceptDrops(true);
    setSectionsClickable(true);
}

void GridHeader::setFilteredColumns(const QSet<int> &columns)
{
    m_filtered = columns;
    viewport()->update();
}

QRect GridHeader::filterButtonRect(int logical) const
{
    const int x = sectionViewportPosition(logical);
    const int w = sectionSize(logical);
    const int size = std::min(14, height() - 4);
    return QRect(x + w - size - 3, (height() - size) / 2, size, size);
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logical);
    painter->restore();
    const QRect r = filterButtonRect(logical).translated(rect.x() - sectionViewportPosition(logical), 0);
    QPainterPath arrow;
    arrow.moveTo(r.left() + 3, r.top() + r.height() / 3.0);
    arrow.lineTo(r.right() - 3, r.top() + r.height() / 3.0);
    arrow.lineTo(r.center().x(), r.bottom() - r.height() / 4.0);
    arrow.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(arrow, m_filtered.contains(logical) ? QColor(0, 0, 185) : palette().color(QPalette::Mid));
    painter->restore();
}

void GridHeader::mousePressEvent(QMouseEvent *event)
{
    const int logical = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && logical >= 0
        && filterButtonRect(logical).contains(event->position().toPoint())) {
        emit filterButtonClicked(logical, mapToGlobal(filterButtonRect(logical).bottomLeft()));
        return;
    }
    m_pressed = event->button() == Qt::LeftButton ? logical : -1;
    m_pressPos = event->position().toPoint();
    QHeaderView::mousePressEvent(event);
}

void GridHeader::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the header up or down turns the press into a drag to the
    // grouping box; sideways it stays the header's own column move.
    const QPoint p = event->position().toPoint();
    if (m_pressed >= 0 && (p.y() < -height() / 2 || p.y() > height() + height() / 2)) {
        const int column = m_pressed;
        m_pressed = -1;
        beginDrag(this, ColumnMime, column, model() ? model()->headerData(column, orientation()).toString() : QString());
        // Let the header forget the press without taking it for a click.
        const QSignalBlocker block(this);
        QMouseEvent release(QEvent::MouseButtonRelease, m_pressPos, mapToGlobal(m_pressPos), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(event);
}

void GridHeader::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(GroupMime)))
        event->acceptProposedAction();
    else
        QHeaderView::dragEnterEvent(event);
}

void GridHeader::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(GroupMime)))
        event->acceptProposedAction();
    else
        QHeaderView::dragMoveEvent(event);
}

void GridHeader::dropEvent(QDropEvent *event)
{
    const int column = mimeColumn(event->mimeData(), GroupMime);
    if (column >= 0) {
        event->acceptProposedAction();
        emit ungroupRequested(column);
        return;
    }
    QHeaderView::dropEvent(event);
}

void GridHeader::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(GridText::text(GridText::Customize), this, &GridHeader::customizeRequested);
    menu.exec(event->globalPos());
}

// --- grouping box ------------------------------------------------------------

GroupByBox::GroupByBox(QWidget *parent) : QFrame(parent)
{
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
    setMinimumHeight(28);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Dark));
    setPalette(p);
}

void GroupByBox::setGroups(const QStringList &captions, const QList<int> &columns)
{
    m_captions = captions;
    m_columns = columns;
    update();
}

QString GroupByBox::shownText() const
{
    return m_captions.isEmpty() ? GridText::text(GridText::GroupByBoxHint) : m_captions.join(QStringLiteral(" > "));
}

QRect GroupByBox::chipRect(int i) const
{
    const QFontMetrics fm(font());
    int x = 6;
    for (int k = 0; k < i; ++k)
        x += fm.horizontalAdvance(m_captions[k]) + 20 + 12;
    return QRect(x + i * 8, 4 + i * 2, fm.horizontalAdvance(m_captions[i]) + 20, height() - 10 - i * 2);
}

void GroupByBox::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    if (m_captions.isEmpty()) {
        p.setPen(palette().color(QPalette::BrightText));
        p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, shownText());
        return;
    }
    for (int i = 0; i < m_captions.size(); ++i) {
        const QRect r = chipRect(i);
        p.fillRect(r, palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Shadow));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r, Qt::AlignCenter, m_captions[i]);
    }
}

void GroupByBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(GridHeader::ColumnMime)))
        event->acceptProposedAction();
}

void GroupByBox::dropEvent(QDropEvent *event)
{
    const int column = mimeColumn(event->mimeData(), GridHeader::ColumnMime);
    if (column < 0)
        return;
    event->acceptProposedAction();
    emit groupRequested(column);
}

void GroupByBox::mousePressEvent(QMouseEvent *event)
{
    m_pressed = -1;
    for (int i = 0; i < m_captions.size(); ++i)
        if (chipRect(i).contains(event->position().toPoint()))
            m_pressed = i;
    m_pressPos = event->position().toPoint();
    QFrame::mousePressEvent(event);
}

void GroupByBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed >= 0 && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int i = m_pressed;
        m_pressed = -1;
        beginDrag(this, GridHeader::GroupMime, m_columns[i], m_captions[i]);
        return;
    }
    QFrame::mouseMoveEvent(event);
}
