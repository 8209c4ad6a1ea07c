#include "untDm.h"

#include "CachedDataSet.h"
#include "SqlConnection.h"
#include "SqlQuery.h"

Tdm *dm = nullptr;

namespace {

FieldDef text(const char *name, int size, bool required = false)
{
    FieldDef d{QString::fromLatin1(name), FieldType::Text, size};
    d.required = required;
    return d;
}

FieldDef centred(FieldDef d)
{
    d.alignment = Qt::AlignCenter;
    return d;
}

} // namespace

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    ConectaSite = new SqlConnection(this);
    QryManut = new SqlQuery(ConectaSite, this);

    SQLDataSet1 = new SqlQuery(ConectaSite, this);
    ClientDataSet = new CachedDataSet(SQLDataSet1, this);
    // Money reads right-aligned, as numbers do.
    FieldDef valor{QStringLiteral("VALOR"), FieldType::Decimal, 12, 2, QStringLiteral("#,###,##0.00"),
                   Qt::AlignRight | Qt::AlignVCenter};
    FieldDef data = centred(FieldDef{QStringLiteral("DATA"), FieldType::Date});
    FieldDef numero = centred(FieldDef{QStringLiteral("NUMERO"), FieldType::Decimal, 11, 0, QStringLiteral("000000")});
    ClientDataSet->setFieldDefs({
        text("CNPJ", 20),
        text("CHAVE", 55),
        valor,
        text("TIPO", 20),
        data,
        text("HORA", 8),
        centred(text("PROTOCOLO", 20)),
        numero,
        centred(text("RECIBO", 25)),
        FieldDef{QStringLiteral("XML"), FieldType::Blob},
    });

    qryEmpresa = new SqlQuery(ConectaSite, this);
    qryEmpresa->setFieldDefs({
        text("login", 20),
        text("NOME_CONTADOR", 45),
        text("CNP_EMPRESA", 20, true),
        text("NOME_CLIENTE", 50, true),
        text("FONE", 15),
    });

    SQLQuery3 = new SqlQuery(ConectaSite, this);
    SQLQuery3->addSql(QStringLiteral("SELECT CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO  FROM tavrel.DETALHE_NOTA D"));
    SQLQuery3->addSql(QStringLiteral(" WHERE"));
    SQLQuery3->addSql(QStringLiteral(" CNPJ = :CNPJ  AND DATA>=:DATAI AND DATA<=:DATAF and"));
    SQLQuery3->addSql(QStringLiteral("TIPO = :TIPO"));
    SQLQuery3->addSql(QString());
    SQLQuery3->addSql(QString());
    SQLQuery3->addSql(QStringLiteral("ORDER BY  DATA DESC, HORA DESC"));
    ClientDataSet3 = new CachedDataSet(SQLQuery3, this);
    ClientDataSet3->setFieldDefs({
        text("CHAVE", 55),
        text("VALOR", 15),
        text("TIPO", 20),
        FieldDef{QStringLiteral("DATA"), FieldType::Date},
        text("HORA", 8),
        text("PROTOCOLO", 20),
        text("NUMERO", 10),
        text("RECIBO", 25),
    });
}

Tdm::~Tdm()
{
    if (dm == this)
        dm = nullptr;
}

QString Tdm::empresasSql()
{
    return QStringLiteral(
        "SELECT C.FONE, O.login, O.NOME_CONTADOR, V.CNP_EMPRESA, C.NOME_CLIENTE"
        " FROM ORVANE O, VINCULO V, CADASTRO C"
        " WHERE O.id_codigo = V.id_contador AND C.CNPJ_CPF = V.CNP_EMPRESA"
        " AND O.LOGIN = :LOGIN");
}


void Tdm::SetCxGridFilterDialogString()
{
    // The grid's wording table is filled here once the grid's dialogs exist.
}
