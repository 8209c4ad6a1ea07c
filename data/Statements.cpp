#include "Statements.h"

#include "SqlQuery.h"

namespace Statements {

namespace {

void reset(SqlQuery &q)
{
    q.close();
    q.clearSql();
}

} // namespace

void prepareSignIn(SqlQuery &q, const QString &login, const QString &senha)
{
    reset(q);
    q.addSql(QStringLiteral("SELECT NOME_CONTADOR, CPF, CNPJ, SITUACAO, ESCRITORIO FROM tavrel.ORVANE"
                            " WHERE LOGIN = :LOGIN AND SENHA = :SENHA"));
    q.bindText(QStringLiteral("LOGIN"), login);
    q.bindText(QStringLiteral("SENHA"), senha);
}

void prepareAccountRead(SqlQuery &q, const QString &login)
{
    reset(q);
    q.addSql(QStringLiteral("SELECT NOME_CONTADOR, LOGIN, SITUACAO FROM ORVANE WHERE LOGIN = :LOGIN"));
    q.bindText(QStringLiteral("LOGIN"), login);
}

void prepareAccessLog(SqlQuery &q, const AccessLogEntry &entry)
{
    reset(q);
    q.addSql(QStringLiteral("INSERT INTO tavrel.LOG_CONTADOR (USUARIO, ESCRITORIO, IP, MAQUINA, IP_EXTERNO, CPF, CNPJ)"
                            " VALUES (:USUARIO, :ESCRITORIO, :IP, :MAQUINA, :IP_EXTERNO, :CPF, :CNPJ)"));
    q.bindText(QStringLiteral("USUARIO"), entry.usuario);
    q.bindText(QStringLiteral("ESCRITORIO"), entry.escritorio);
    q.bindText(QStringLiteral("IP"), entry.ip);
    q.bindText(QStringLiteral("MAQUINA"), entry.maquina);
    q.bindText(QStringLiteral("IP_EXTERNO"), entry.ipExterno);
    q.bindText(QStringLiteral("CPF"), entry.cpf);
    q.bindText(QStringLiteral("CNPJ"), entry.cnpj);
}

void prepareCompanies(SqlQuery &q, const QString &login)
{
    reset(q);
    q.addSql(QStringLiteral("SELECT C.FONE, O.login, O.NOME_CONTADOR, V.CNP_EMPRESA, C.NOME_CLIENTE"
                            " FROM ORVANE O, VINCULO V, CADASTRO C"
                            " WHERE O.id_codigo = V.id_contador AND C.CNPJ_CPF = V.CNP_EMPRESA"
                            " AND O.LOGIN = :LOGIN"));
    q.bindText(QStringLiteral("LOGIN"), login);
}

void prepareCompanyRead(SqlQuery &q, const QString &cnpj)
{
    reset(q);
    q.addSql(QStringLiteral("SELECT CNPJ_CPF, NOME_CLIENTE, FONE, INSCR_ESTADUAL, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, CEP"
                            " FROM CADASTRO WHERE CNPJ_CPF = :CNPJ"));
    q.bindText(QStringLiteral("CNPJ"), cnpj);
}

CompanyRecord companyRecord(const SqlQuery &q)
{
    if (q.isEmpty())
        return {};
    auto col = [&q](const char16_t *name) { return q.fieldByName(name).asString(); };
    return CompanyRecord{col(u"CNPJ_CPF"), col(u"NOME_CLIENTE"), col(u"INSCR_ESTADUAL"), col(u"ENDERECO"),
                         col(u"NUMERO"),   col(u"BAIRRO"),       col(u"CIDADE"),         col(u"UF")};
}

QString noteTable(NoteKind kind)
{
    return kind == NoteKind::Nfe ? QStringLiteral("tavrel.DETALHE_NOTA") : QStringLiteral("tavrel.DETALHE_NOTA_NFCE");
}

void prepareNoteSearch(SqlQuery &q, const NoteCriteria &criteria)
{
    reset(q);
    q.addSql(QStringLiteral("SELECT CNPJ, CHAVE, CAST(replace(VALOR, ',', '.') AS DECIMAL(15,2)) AS VALOR, TIPO, DATA, HORA,"
                            " PROTOCOLO, CAST(NUMERO AS DECIMAL) AS NUMERO, RECIBO, XML"));
    q.addSql(QStringLiteral(" FROM ") + noteTable(criteria.kind));
    q.addSql(QStringLiteral(" WHERE CNPJ = :CNPJ"));
    if (criteria.status == NoteStatus::Both)
        q.addSql(QStringLiteral(" AND TIPO IN (:APROVADA, :CANCELADA)"));
    else
        q.addSql(QStringLiteral(" AND TIPO = :TIPO"));
    q.addSql(QStringLiteral(" AND DATA >= :DATAI AND DATA <= :DATAF"));
    if (criteria.number)
        q.addSql(QStringLiteral(" AND NUMERO = :NUMERO"));
    q.addSql(QStringLiteral(" ORDER BY DATA DESC, HORA DESC"));

    switch (criteria.status) {
    case NoteStatus::Approved:
        q.bindText(QStringLiteral("TIPO"), QStringLiteral("APROVADA"));
        break;
    case NoteStatus::Cancelled:
        q.bindText(QStringLiteral("TIPO"), QStringLiteral("CANCELADA"));
        break;
    case NoteStatus::Both:
        q.bindText(QStringLiteral("APROVADA"), QStringLiteral("APROVADA"));
        q.bindText(QStringLiteral("CANCELADA"), QStringLiteral("CANCELADA"));
        break;
    }
    q.bindDate(QStringLiteral("DATAI"), criteria.start);
    q.bindDate(QStringLiteral("DATAF"), criteria.end);
    if (criteria.number)
        q.bindNumber(QStringLiteral("NUMERO"), *criteria.number);
}

void bindNoteCompany(SqlQuery &q, const QString &cnpj)
{
    q.bindText(QStringLiteral("CNPJ"), cnpj);
}

void prepareConferencePeriod(SqlQuery &q, NoteKind kind, const QString &cnpj, const QDate &start, const QDate &end)
{
    reset(q);
    q.addSql(QStringLiteral("SELECT CHAVE, NUMERO, TIPO, DATA, VALOR, PROTOCOLO, XML"));
    q.addSql(QStringLiteral(" FROM ") + noteTable(kind));
    q.addSql(QStringLiteral(" WHERE CNPJ = :CNPJ AND DATA >= :DATAI AND DATA <= :DATAF"));
    // NUMERO is text, not always padded: its value orders it.
    q.addSql(QStringLiteral(" ORDER BY CAST(NUMERO AS DECIMAL(20)), NUMERO, CHAVE"));
    q.bindText(QStringLiteral("CNPJ"), cnpj);
    q.bindDate(QStringLiteral("DATAI"), start);
    q.bindDate(QStringLiteral("DATAF"), end);
}

void prepareLastNumberBefore(SqlQuery &q, NoteKind kind, const QString &cnpj, const QDate &start)
{
    reset(q);
    // The key's number, not NUMERO: only the key carries the series, and it
    // is the number the tax office knows the note by.
    q.addSql(QStringLiteral("SELECT SUBSTRING(CHAVE, 21, 2) AS MODELO, SUBSTRING(CHAVE, 23, 3) AS SERIE,"
                            " MAX(CAST(SUBSTRING(CHAVE, 26, 9) AS UNSIGNED)) AS ULTIMO"));
    q.addSql(QStringLiteral(" FROM ") + noteTable(kind));
    q.addSql(QStringLiteral(" WHERE CNPJ = :CNPJ AND DATA < :DATAI"
                            " AND CHAR_LENGTH(CHAVE) = 44 AND SUBSTRING(CHAVE, 21, 14) REGEXP '^[0-9]{14}$'"));
    q.addSql(QStringLiteral(" GROUP BY MODELO, SERIE ORDER BY MODELO, SERIE"));
    q.bindText(QStringLiteral("CNPJ"), cnpj);
    q.bindDate(QStringLiteral("DATAI"), start);
}

} // namespace Statements
