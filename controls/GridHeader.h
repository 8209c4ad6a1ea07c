#pragma once

#include <QFrame>
#include <QHeaderView>
#include <QSet>

// The grid's header: a filter drop-down button at the right of every
// section, and a section dragged out of the header can be dropped into the
// grouping box. A group dropped back onto the header is ungrouped.
class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    static constexpr const char *ColumnMime = "application/x-tavrel-grid-column";
    static constexpr const char *GroupMime = "application/x-tavrel-grid-group";

    explicit GridHeader(QWidget *parent = nullptr);

    void setFilteredColumns(const QSet<int> &columns);
    QRect filterButtonRect(int logical) const;

signals:
    void filterButtonClicked(int logical, const QPoint &globalPos);
    void ungroupRequested(int logical);
    void customizeRequested();

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QSet<int> m_filtered;
    int m_pressed = -1;
    QPoint m_pressPos;
};

// The box above the headers: names the grouped columns, or invites the user
// to drag a header into it.
class GroupByBox : public QFrame
{
    Q_OBJECT
public:
    explicit GroupByBox(QWidget *parent = nullptr);

    void setGroups(const QStringList &captions, const QList<int> &columns);
    // What the box shows: the invitation while empty, else the captions.
    QString shownText() const;

signals:
    void groupRequested(int logical);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRect chipRect(int i) const;
    QStringList m_captions;
    QList<int> m_columns;
    int m_pressed = -1;
    QPoint m_pressPos;
};
