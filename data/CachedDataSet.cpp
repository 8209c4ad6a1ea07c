#include "CachedDataSet.h"

#include "SqlQuery.h"

// The copy lives on its own: closing the connection leaves it open.
CachedDataSet::CachedDataSet(SqlQuery *source, QObject *parent) : DataSet(parent), m_source(source) {}

void CachedDataSet::open()
{
    close();
    // Converted on the connection's thread: the window does not wait for it.
    SqlConnection::Result r = m_source->fetch(this);
    if (r.typed)
        loadTyped(std::move(r.cells), r.rows);
    else
        load(r.columns, std::move(r.cells), r.rows);
}
