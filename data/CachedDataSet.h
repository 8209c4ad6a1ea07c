#pragma once

#include "DataSet.h"

class SqlQuery;

// The in-memory copy of a query's complete result: opening runs the source
// statement, takes every row with the declared field types and closes the
// source again. Nothing is ever written back.
class CachedDataSet : public DataSet
{
    Q_OBJECT
public:
    explicit CachedDataSet(SqlQuery *source, QObject *parent = nullptr);

    SqlQuery *source() const { return m_source; }
    void open(); // throws Failure; stays closed then

private:
    SqlQuery *m_source;
};
