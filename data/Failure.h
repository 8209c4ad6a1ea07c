#pragma once

#include <QString>
#include <exception>

// Every failure of the database, a file or the network travels as this
// exception; its message is what the user is finally shown.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A statement whose wait for the server reached the configured bound: its
// message says so, with the driver's or the server's words as detail.
class TimeoutFailure : public Failure
{
public:
    TimeoutFailure(int seconds, const QString &detail)
        : Failure(QStringLiteral("O servidor do banco de dados não respondeu em %1 segundos.\r\rDetalhe: %2")
                      .arg(seconds)
                      .arg(detail))
        , m_seconds(seconds)
    {
    }
    int seconds() const noexcept { return m_seconds; }

private:
    int m_seconds;
};

// A statement whose wait the user cut short with Esc.
class CancelledFailure : public Failure
{
public:
    CancelledFailure()
        : Failure(QStringLiteral("Operação cancelada pelo usuário (Esc). A conexão com o banco de dados será aberta "
                                 "de novo no próximo comando."))
    {
    }
};
