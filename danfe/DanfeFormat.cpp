#include "DanfeFormat.h"

#include "Decimal.h"
#include "NumberFormat.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace Danfe::Format {

namespace {

const QLocale &brazil()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

QString masked(const QString &value, QStringView mask)
{
    QString out;
    qsizetype at = 0;
    for (QChar m : mask) {
        if (m == u'#') {
            if (at >= value.size())
                return value;
            out += value.at(at++);
        } else {
            out += m;
        }
    }
    return at == value.size() ? out : value;
}

// The date and time as written, without converting the offset: the
// DANFE shows the issuer's own clock.
QDateTime localPart(const QString &iso)
{
    QString text = iso.trimmed();
    if (text.size() > 19 && (text.at(19) == u'+' || text.at(19) == u'-' || text.at(19) == u'Z'))
        text.truncate(19);
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

QString invalid(const QString &xmlDecimal)
{
    return xmlDecimal + QStringLiteral(" (valor inválido)");
}

bool isValue(const QString &xmlDecimal)
{
    return xmlDecimal.trimmed().isEmpty() || Decimal::parse(xmlDecimal).has_value();
}

QString money(const QString &xmlDecimal)
{
    if (xmlDecimal.trimmed().isEmpty())
        return {};
    const auto value = Decimal::parse(xmlDecimal);
    if (!value)
        return invalid(xmlDecimal);
    return NumberFormat::format(value->rescaled(2), u"#,###,###,##0.00", brazil());
}

QString decimal(const QString &xmlDecimal)
{
    if (xmlDecimal.trimmed().isEmpty())
        return {};
    const auto value = Decimal::parse(xmlDecimal);
    if (!value)
        return invalid(xmlDecimal);
    QString mask = QStringLiteral("#,###,###,##0");
    if (value->scale() > 0)
        mask += u'.' + QString(value->scale(), u'0');
    return NumberFormat::format(*value, mask, brazil());
}

QString needed(const QString &xmlDecimal, int fewest)
{
    // The zeros go from the text before it is read as a number: a unit
    // value written with ten decimals then still fits a Decimal.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(?:\\.[0-9]+)?$"));
    QString text = xmlDecimal.trimmed();
    if (!number.match(text).hasMatch())
        return invalid(xmlDecimal);
    qsizetype point = text.indexOf(u'.');
    if (point < 0) {
        point = text.size();
        text += u'.';
    }
    qsizetype end = text.size();
    while (end > point + 1 + fewest && text.at(end - 1) == u'0')
        --end;
    text.truncate(end);
    if (text.size() < point + 1 + fewest)
        text += QString(point + 1 + fewest - text.size(), u'0');
    if (text.endsWith(u'.'))
        text.chop(1);
    return decimal(text);
}

QString keyGroups(const QString &key)
{
    QString out;
    for (qsizetype i = 0; i < key.size(); i += 4) {
        if (i > 0)
            out += u' ';
        out += key.mid(i, 4);
    }
    return out;
}

QString cnpjCpf(const QString &value)
{
    if (value.size() == 14)
        return masked(value, u"##.###.###/####-##");
    if (value.size() == 11)
        return masked(value, u"###.###.###-##");
    return value;
}

QString cep(const QString &value)
{
    return value.size() == 8 ? masked(value, u"#####-###") : value;
}

QString dateTime(const QString &iso)
{
    if (iso.trimmed().size() <= 10)
        return date(iso);
    const QDateTime dt = localPart(iso);
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : iso;
}

QString date(const QString &iso)
{
    const QDate d = QDate::fromString(iso.trimmed().left(10), Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
}

QString time(const QString &iso)
{
    const QDateTime dt = localPart(iso);
    return dt.isValid() ? dt.toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString freightModality(const QString &digit)
{
    static const char *const names[] = {
        "Por conta do Remetente",
        "Por conta do Destinatário",
        "Por conta de Terceiros",
        "Próprio por conta do Remetente",
        "Próprio por conta do Destinatário",
    };
    bool ok = false;
    const int n = digit.toInt(&ok);
    if (ok && n >= 0 && n <= 4)
        return digit + QStringLiteral(" - ") + QString::fromUtf8(names[n]);
    if (ok && n == 9)
        return digit + QStringLiteral(" - Sem Ocorrência de Transporte");
    return digit;
}

QString paymentForm(const QString &code)
{
    struct Form
    {
        int code;
        const char *name;
    };
    static const Form forms[] = {
        {1, "Dinheiro"},
        {2, "Cheque"},
        {3, "Cartão de Crédito"},
        {4, "Cartão de Débito"},
        {5, "Crédito Loja"},
        {10, "Vale Alimentação"},
        {11, "Vale Refeição"},
        {12, "Vale Presente"},
        {13, "Vale Combustível"},
        {15, "Boleto Bancário"},
        {16, "Depósito Bancário"},
        {17, "Pagamento Instantâneo (PIX)"},
        {18, "Transferência bancária, Carteira Digital"},
        {19, "Programa de fidelidade, Cashback, Crédito Virtual"},
        {90, "Sem pagamento"},
        {99, "Outros"},
    };
    bool ok = false;
    const int n = code.toInt(&ok);
    if (ok)
        for (const Form &f : forms)
            if (f.code == n)
                return QString::fromUtf8(f.name);
    return code;
}

} // namespace Danfe::Format
