#include "CachedDataSet.h"

#include "SqlQuery.h"

// The copy lives on its own: closing the connection leaves it open.
CachedDataSet::CachedDataSet(SqlQuery *source, QObject *parent) : DataSet(parent), m_source(source) {}

void CachedDataSet::open()
{
    close();
    m_source->open();
    takeFrom(*m_source);
}
