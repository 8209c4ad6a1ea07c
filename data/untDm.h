#pragma once

#include <QObject>
#include <QString>

class SqlConnection;
class SqlQuery;
class CachedDataSet;

// The data module: the one connection, every data set the windows read and
// the session fields. Windows reach them through the global dm.
class Tdm : public QObject
{
    Q_OBJECT
public:
    explicit Tdm(QObject *parent = nullptr);
    ~Tdm() override;

    SqlConnection *ConectaSite;
    SqlQuery *QryManut;          // general purpose; each user closes it first
    SqlQuery *SQLDataSet1;       // statement of the note list, set per search
    CachedDataSet *ClientDataSet; // the note list
    SqlQuery *qryEmpresa;        // companies linked to the signed-in login
    SqlQuery *SQLQuery3;         // report rows, fixed statement
    CachedDataSet *ClientDataSet3;

    // Session
    bool Logado = false;
    QString StatusAcesso;
    QString UsuarioLogado;

    // Sets the program's wording for the grid's filter, grouping and
    // customisation texts; the main window calls it once at creation.
    void SetCxGridFilterDialogString();
};

extern Tdm *dm;
