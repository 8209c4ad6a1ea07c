#pragma once

#include <QDate>
#include <QString>

#include <optional>

class SqlQuery;

// The statements the windows run, written once here. Each prepare function
// closes the given query, replaces its text and binds every value the
// caller supplies; the caller opens or executes it at its own step.
namespace Statements {

// The account of a login and password: NOME_CONTADOR, CPF, CNPJ, SITUACAO,
// ESCRITORIO; no row when either does not match.
void prepareSignIn(SqlQuery &q, const QString &login, const QString &senha);

// The account watch's read of the signed-in login: NOME_CONTADOR, LOGIN,
// SITUACAO.
void prepareAccountRead(SqlQuery &q, const QString &login);

// One line of the access log.
struct AccessLogEntry
{
    QString usuario;
    QString escritorio;
    QString ip;
    QString maquina;
    QString ipExterno;
    QString cpf;
    QString cnpj;
};
void prepareAccessLog(SqlQuery &q, const AccessLogEntry &entry);

// The companies linked to a login.
void prepareCompanies(SqlQuery &q, const QString &login);

// A company's CADASTRO record.
void prepareCompanyRead(SqlQuery &q, const QString &cnpj);
struct CompanyRecord
{
    QString cnpj;
    QString nome;
    QString inscricaoEstadual;
    QString endereco;
    QString numero;
    QString bairro;
    QString cidade;
    QString uf;
};
// The current row of an opened company read; blank fields when it has none.
CompanyRecord companyRecord(const SqlQuery &q);

// The note list: the kind chooses the table, the status one of the three
// choices of the criteria (approved, cancelled, both).
enum class NoteKind { Nfe, Nfce };
enum class NoteStatus { Approved, Cancelled, Both };
struct NoteCriteria
{
    NoteKind kind = NoteKind::Nfe;
    NoteStatus status = NoteStatus::Approved;
    QDate start;
    QDate end;
    std::optional<qint64> number;
};
// Binds everything but the company, which the search binds last: it is
// the one shown when the statement runs.
void prepareNoteSearch(SqlQuery &q, const NoteCriteria &criteria);
void bindNoteCompany(SqlQuery &q, const QString &cnpj);

// The table a note kind is stored in.
QString noteTable(NoteKind kind);

// The conference of a company's period: every note of the kind between the
// two days, whatever its status, as CHAVE, NUMERO, TIPO, DATA, VALOR,
// PROTOCOLO and XML, ordered by number.
void prepareConferencePeriod(SqlQuery &q, NoteKind kind, const QString &cnpj, const QDate &start, const QDate &end);
// The look-back of that conference: per model (MODELO) and series (SERIE)
// of the key, the highest number of the key (ULTIMO) among the notes
// issued before the first day, every status. Keys that cannot be read
// there are left out.
void prepareLastNumberBefore(SqlQuery &q, NoteKind kind, const QString &cnpj, const QDate &start);

} // namespace Statements
