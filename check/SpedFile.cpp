// Written by hand: no Debian library reads the EFD ICMS/IPI layout.
#include "SpedFile.h"

#include "Failure.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <array>
#include <cstring>
#include <string_view>

namespace Sped {

namespace {

constexpr int OpeningFields = 15;
constexpr int C100Fields = 29;
constexpr int C190Fields = 12;
// Guia Prático 3.1.8: E110 has 15 fields; C500, D100 and D500 name the
// operation (IND_OPER, field 2) and the situation (COD_SIT, field 6) of the
// C590, D190 and D590 that follow, each of which has VL_ICMS in field 7.
constexpr int E110Fields = 15;
constexpr int MinParentFields = 6;
constexpr int MinOtherSummaryFields = 7;
constexpr qint64 ProgressEvery = 4 * 1024 * 1024;
// Longer values are cut in the findings' texts.
constexpr qsizetype ShownChars = 40;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF;
// Latin-1 text with accents almost never passes.
bool validUtf8(std::string_view s)
{
    auto p = reinterpret_cast<const unsigned char *>(s.data());
    const auto end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned least;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        unsigned cp = c & (0x3Fu >> more);
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

// The fields between the line's first and last '|': all are counted, at
// most N kept.
template<std::size_t N> int splitFields(std::string_view line, std::array<std::string_view, N> &out)
{
    const std::string_view inner = line.substr(1, line.size() - 2);
    int count = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = inner.find('|', from);
        if (std::size_t(count) < N)
            out[std::size_t(count)] = inner.substr(from, bar == std::string_view::npos ? bar : bar - from);
        ++count;
        if (bar == std::string_view::npos)
            return count;
        from = bar + 1;
    }
}

// One line's text, decoded as UTF-8 when the whole line is valid UTF-8 and
// as Latin-1 (what the Guia prescribes) otherwise.
class Texts
{
public:
    explicit Texts(std::string_view line)
        : m_utf8(validUtf8(line))
    {
    }

    QString operator()(std::string_view f) const
    {
        return m_utf8 ? QString::fromUtf8(f.data(), qsizetype(f.size()))
                      : QString::fromLatin1(f.data(), qsizetype(f.size()));
    }

    // A field whose value repeats from record to record (model, situation,
    // CFOP): the previous string is shared instead of a new one made.
    struct Slot
    {
        std::string bytes;
        bool utf8 = false;
        QString text;
    };
    QString shared(std::string_view f, Slot &slot) const
    {
        if (slot.text.isNull() || slot.utf8 != m_utf8 || slot.bytes != f) {
            slot.bytes.assign(f);
            slot.utf8 = m_utf8;
            slot.text = (*this)(f);
        }
        return slot.text;
    }

    // A value as a finding quotes it: cut, and with no control characters.
    QString shown(std::string_view f) const
    {
        QString s = (*this)(f.substr(0, std::size_t(ShownChars) * 4));
        if (s.size() > ShownChars)
            s = s.left(ShownChars) + u'…';
        for (QChar &c : s)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = u'?';
        return s;
    }

private:
    bool m_utf8;
};

// -?digits[,digits]: the layout's decimal comma and no thousands mark.
std::optional<Decimal> number(std::string_view f)
{
    std::size_t i = 0;
    if (i < f.size() && f[i] == '-')
        ++i;
    const std::size_t first = i;
    while (i < f.size() && isDigit(f[i]))
        ++i;
    if (i == first)
        return std::nullopt;
    if (i < f.size() && f[i] == ',') {
        const std::size_t decimals = ++i;
        while (i < f.size() && isDigit(f[i]))
            ++i;
        if (i == decimals)
            return std::nullopt;
    }
    if (i != f.size() || f.size() > 40 || (f.find(',') != std::string_view::npos && f.size() - f.find(',') - 1 > 18))
        return std::nullopt;
    char16_t wide[40];
    for (std::size_t k = 0; k < f.size(); ++k)
        wide[k] = char16_t(f[k]);
    // Refuses what cannot be held exactly (more than 18 digits).
    return Decimal::parse(QStringView(wide, qsizetype(f.size())), u',');
}

// A number in the layout's form whose decimals alone pass what a qint64
// holds exactly: the value is refused with words of its own.
bool wellFormed(std::string_view f);

bool tooManyDecimals(std::string_view f)
{
    constexpr std::size_t MostDecimals = 18;
    const std::size_t comma = f.find(',');
    return comma != std::string_view::npos && f.size() - comma - 1 > MostDecimals && wellFormed(f);
}

// Digits, at most one decimal comma with digits after it, perhaps a minus:
// the layout's form, whatever its size.
bool wellFormed(std::string_view f)
{
    if (!f.empty() && f.front() == '-')
        f.remove_prefix(1);
    const std::size_t comma = f.find(',');
    const std::string_view whole = f.substr(0, comma);
    const std::string_view decimals = comma == std::string_view::npos ? std::string_view() : f.substr(comma + 1);
    const auto digits = [](std::string_view t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return isDigit(c); });
    };
    return digits(whole) && (comma == std::string_view::npos || digits(decimals));
}

// ddmmaaaa, a day of the calendar.
std::optional<QDate> date(std::string_view f)
{
    if (f.size() != 8)
        return std::nullopt;
    for (char c : f)
        if (!isDigit(c))
            return std::nullopt;
    auto n = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t k = at; k < at + len; ++k)
            v = v * 10 + (f[k] - '0');
        return v;
    };
    const QDate d(n(4, 4), n(2, 2), n(0, 2));
    if (!d.isValid() || d.year() < 1)
        return std::nullopt;
    return d;
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void notEfd()
{
    throw Failure(QStringLiteral("O arquivo não é uma EFD ICMS/IPI: a primeira linha não é o registro 0000."));
}

bool startsWith(std::string_view line, const char *reg)
{
    return line.size() >= 6 && line[0] == '|' && line[5] == '|' && std::memcmp(line.data() + 1, reg, 4) == 0;
}

// The first line, without its line ending; the file's failures as the box
// shows them.
Opening parseOpening(std::string_view line, bool hasNul)
{
    if (!startsWith(line, "0000") || qint64(line.size()) > MaxLineBytes)
        notEfd();
    if (hasNul)
        throw Failure(QStringLiteral("O registro 0000 contém um caractere nulo: o arquivo não é um texto da EFD "
                                     "ICMS/IPI ou está danificado."));
    if (line.back() != '|')
        throw Failure(QStringLiteral("O registro 0000 não termina com \"|\": o arquivo não está no leiaute da EFD "
                                     "ICMS/IPI ou está danificado."));
    std::array<std::string_view, OpeningFields> f;
    const int count = splitFields(line, f);
    if (count != OpeningFields)
        throw Failure(QStringLiteral("O registro 0000 tem %1 campos; o leiaute da EFD ICMS/IPI prevê %2.")
                          .arg(count)
                          .arg(OpeningFields));
    const Texts text(line);
    const std::optional<QDate> inicio = date(f[3]);
    if (!inicio)
        throw Failure(QStringLiteral("O registro 0000 não tem uma data inicial (DT_INI) válida: \"%1\" (use "
                                     "ddmmaaaa).")
                          .arg(text.shown(f[3])));
    const std::optional<QDate> fim = date(f[4]);
    if (!fim)
        throw Failure(QStringLiteral("O registro 0000 não tem uma data final (DT_FIN) válida: \"%1\" (use "
                                     "ddmmaaaa).")
                          .arg(text.shown(f[4])));
    if (*fim < *inicio)
        throw Failure(
            QStringLiteral("O período do registro 0000 termina (DT_FIN %1) antes de começar (DT_INI %2).")
                .arg(fim->toString(QStringLiteral("dd/MM/yyyy")), inicio->toString(QStringLiteral("dd/MM/yyyy"))));
    if (f[6].empty())
        throw Failure(QStringLiteral("O registro 0000 não informa o CNPJ do contribuinte."));
    Opening o;
    o.line = 1;
    o.nome = text(f[5]);
    o.cnpj = text(f[6]);
    o.uf = text(f[8]);
    o.inicio = *inicio;
    o.fim = *fim;
    return o;
}

class Reader
{
public:
    Reader(const std::atomic_bool *stop, const std::function<void(qint64, qint64)> &progress,
        const DocumentSink &sink = {})
        : m_stop(stop)
        , m_progress(progress)
        , m_sink(sink)
    {
    }

    Reading run(const QString &path);

private:
    bool take(std::string_view line, bool hasNul);
    void closing(std::string_view line);
    void document(std::string_view line);
    void summary(std::string_view line);
    void apuracao(std::string_view line);
    void otherParent(std::string_view line);
    void otherSummary(std::string_view line, const char *record);
    void overlong(qint64 bytes, std::string_view start);
    void refused(std::string_view start);

    // text() is called only while findings are still kept, so that a file
    // of garbage costs no strings past the cap.
    template<class Text> void finding(qint64 line, Text &&text)
    {
        if (m_r.findings.size() < MaxFindings)
            m_r.findings.append(Finding { line, text() });
        else if (!m_capped)
            capped();
    }
    void capped();
    // True when the record has the layout's count of fields; otherwise a
    // finding says so, and that the record is left out.
    bool laidOut(qint64 at, const char *record, int expected, int count, const char *leftOut);

    // Every bad value of a record is a finding; the record is then left out.
    class Fields;

    const std::atomic_bool *m_stop;
    const std::function<void(qint64, qint64)> &m_progress;
    Reading m_r;
    bool m_capped = false;
    enum class Current { None, Kept, Dropped } m_current = Current::None;
    // With a sink, the document being read waits here for its C190 and
    // goes to the sink when the next one starts or the file ends.
    const DocumentSink m_sink; // a copy: the caller's may be a temporary
    std::optional<C100> m_pending;
    void flush()
    {
        if (m_pending) {
            m_sink(std::move(*m_pending));
            m_pending.reset();
        }
    }
    C100 &kept() { return m_sink ? *m_pending : m_r.documents.last(); }
    // The C500, D100 or D500 being read: whether its C590, D190 or D590
    // debit the period.
    bool m_otherDebits = false;
    struct Slots
    {
        Texts::Slot indOper, indEmit, codPart, codMod, codSit, serie, indPgto, indFrt, cst, cfop;
    } m_slots;
};

void Reader::capped()
{
    m_capped = true;
    m_r.findings.append(Finding { 0,
        QStringLiteral("Há mais ocorrências além das %1 mostradas; as demais foram omitidas. Corrija as "
                       "primeiras e leia o arquivo de novo.")
            .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(MaxFindings)) });
}

class Reader::Fields
{
public:
    Fields(Reader &reader, const Texts &text, const char *reg, qint64 line, const char *consequence)
        : m_reader(reader)
        , m_text(text)
        , m_reg(reg)
        , m_line(line)
        , m_consequence(consequence)
    {
    }

    Amount amount(std::string_view f, const char *name)
    {
        if (f.empty())
            return std::nullopt;
        std::optional<Decimal> v = number(f);
        if (!v && tooManyDecimals(f))
            bad(f, name, "é um valor com casas decimais demais");
        else if (!v && wellFormed(f))
            bad(f, name, "é um valor com dígitos demais para ser conferido");
        else if (!v)
            bad(f, name, "não é um valor (use vírgula decimal, sem separador de milhar)");
        return v;
    }

    std::optional<QDate> day(std::string_view f, const char *name)
    {
        if (f.empty())
            return std::nullopt;
        std::optional<QDate> d = date(f);
        if (!d)
            bad(f, name, "não é uma data válida no formato ddmmaaaa");
        return d;
    }

    bool ok() const { return m_ok; }

private:
    void bad(std::string_view f, const char *name, const char *what)
    {
        m_ok = false;
        m_reader.finding(m_line, [&] {
            return QStringLiteral("Registro %1: %2 \"%3\" %4. %5")
                .arg(QLatin1String(m_reg), QLatin1String(name), m_text.shown(f), QString::fromUtf8(what),
                    QString::fromUtf8(m_consequence));
        });
    }

    Reader &m_reader;
    const Texts &m_text;
    const char *m_reg;
    qint64 m_line;
    const char *m_consequence;
    bool m_ok = true;
};

const char *const DocumentLeftOut = "O documento e seus C190 não foram considerados.";
const char *const SummaryLeftOut = "O registro não foi considerado.";

bool Reader::laidOut(qint64 at, const char *record, int expected, int count, const char *leftOut)
{
    if (count == expected)
        return true;
    finding(at, [&] {
        return QStringLiteral("Registro %1: o leiaute prevê %2 campos e a linha tem %3. %4")
            .arg(QLatin1String(record))
            .arg(expected)
            .arg(count)
            .arg(QString::fromUtf8(leftOut));
    });
    return false;
}

void Reader::document(std::string_view line)
{
    const qint64 at = m_r.lines;
    m_current = Current::Dropped;
    std::array<std::string_view, C100Fields> f;
    const int count = splitFields(line, f);
    if (!laidOut(at, "C100", C100Fields, count, DocumentLeftOut))
        return;
    const Texts text(line);
    Fields v(*this, text, "C100", at, DocumentLeftOut);
    C100 d;
    d.line = at;
    d.indOper = text.shared(f[1], m_slots.indOper);
    d.indEmit = text.shared(f[2], m_slots.indEmit);
    d.codPart = text.shared(f[3], m_slots.codPart);
    d.codMod = text.shared(f[4], m_slots.codMod);
    d.codSit = text.shared(f[5], m_slots.codSit);
    d.serie = text.shared(f[6], m_slots.serie);
    d.numero = text(f[7]);
    d.chave = text(f[8]);
    d.dataDocumento = v.day(f[9], "DT_DOC");
    d.dataEntradaSaida = v.day(f[10], "DT_E_S");
    d.documento = v.amount(f[11], "VL_DOC");
    d.indPgto = text.shared(f[12], m_slots.indPgto);
    d.desconto = v.amount(f[13], "VL_DESC");
    d.abatimento = v.amount(f[14], "VL_ABAT_NT");
    d.mercadorias = v.amount(f[15], "VL_MERC");
    d.indFrt = text.shared(f[16], m_slots.indFrt);
    d.frete = v.amount(f[17], "VL_FRT");
    d.seguro = v.amount(f[18], "VL_SEG");
    d.outras = v.amount(f[19], "VL_OUT_DA");
    d.baseIcms = v.amount(f[20], "VL_BC_ICMS");
    d.icms = v.amount(f[21], "VL_ICMS");
    d.baseIcmsSt = v.amount(f[22], "VL_BC_ICMS_ST");
    d.icmsSt = v.amount(f[23], "VL_ICMS_ST");
    d.ipi = v.amount(f[24], "VL_IPI");
    d.pis = v.amount(f[25], "VL_PIS");
    d.cofins = v.amount(f[26], "VL_COFINS");
    d.pisSt = v.amount(f[27], "VL_PIS_ST");
    d.cofinsSt = v.amount(f[28], "VL_COFINS_ST");
    if (!v.ok())
        return;
    if (m_sink) {
        flush();
        m_pending = std::move(d);
    } else {
        m_r.documents.append(std::move(d));
    }
    m_current = Current::Kept;
}

void Reader::summary(std::string_view line)
{
    const qint64 at = m_r.lines;
    if (m_current == Current::None) {
        finding(at, [] {
            return QStringLiteral("Registro C190 sem um registro C100 antes dele, a que pertenceria. %1")
                .arg(QString::fromUtf8(SummaryLeftOut));
        });
        return;
    }
    std::array<std::string_view, C190Fields> f;
    const int count = splitFields(line, f);
    if (!laidOut(at, "C190", C190Fields, count, SummaryLeftOut))
        return;
    // The C100 it belongs to was left out with its own finding.
    if (m_current == Current::Dropped)
        return;
    const Texts text(line);
    Fields v(*this, text, "C190", at, SummaryLeftOut);
    C190 s;
    s.line = at;
    s.cst = text.shared(f[1], m_slots.cst);
    s.cfop = text.shared(f[2], m_slots.cfop);
    s.aliquota = v.amount(f[3], "ALIQ_ICMS");
    s.operacao = v.amount(f[4], "VL_OPR");
    s.baseIcms = v.amount(f[5], "VL_BC_ICMS");
    s.icms = v.amount(f[6], "VL_ICMS");
    s.baseIcmsSt = v.amount(f[7], "VL_BC_ICMS_ST");
    s.icmsSt = v.amount(f[8], "VL_ICMS_ST");
    s.reducao = v.amount(f[9], "VL_RED_BC");
    s.ipi = v.amount(f[10], "VL_IPI");
    if (v.ok())
        kept().c190.append(std::move(s));
}

void Reader::apuracao(std::string_view line)
{
    const qint64 at = m_r.lines;
    std::array<std::string_view, E110Fields> f;
    const int count = splitFields(line, f);
    if (!laidOut(at, "E110", E110Fields, count, SummaryLeftOut))
        return;
    const Texts text(line);
    Fields v(*this, text, "E110", at, SummaryLeftOut);
    const Amount debitos = v.amount(f[1], "VL_TOT_DEBITOS");
    if (v.ok())
        m_r.apuracoes.append(Apuracao { at, debitos });
}

// Guia Prático 3.1.8, E110 campo 02: the outgoing documents debit the
// period, except those booked as extemporaneous (COD_SIT 01 and 07).
void Reader::otherParent(std::string_view line)
{
    std::array<std::string_view, MinParentFields> f;
    const int count = splitFields(line, f);
    m_otherDebits = count >= MinParentFields && f[1] == "1" && f[5] != "01" && f[5] != "07";
}

void Reader::otherSummary(std::string_view line, const char *record)
{
    const qint64 at = m_r.lines;
    std::array<std::string_view, MinOtherSummaryFields> f;
    const int count = splitFields(line, f);
    if (count < MinOtherSummaryFields || !m_otherDebits)
        return;
    const Texts text(line);
    Fields v(*this, text, record, at, SummaryLeftOut);
    const Amount icms = v.amount(f[6], "VL_ICMS");
    if (v.ok() && icms) {
        m_r.outrosDebitos += *icms;
        m_r.hasOutrosDebitos = true;
    }
}

// The 9999 record ends the reading whatever follows it on its line or
// after it (the signature the validation program appends); its line count
// is compared with the lines read.
void Reader::closing(std::string_view line)
{
    m_r.complete = true;
    std::string_view count = line.substr(6);
    count = count.substr(0, count.find('|'));
    // At most 15 digits: the count cannot overflow.
    bool plain = !count.empty() && count.size() <= 15;
    qint64 declared = 0;
    for (std::size_t i = 0; plain && i < count.size(); ++i) {
        plain = isDigit(count[i]);
        declared = declared * 10 + (count[i] - '0');
    }
    if (!plain) {
        finding(m_r.lines, [&] {
            return QStringLiteral("Registro 9999: QTD_LIN \"%1\" não é uma quantidade de linhas.")
                .arg(Texts(count).shown(count));
        });
    } else if (declared != m_r.lines) {
        finding(m_r.lines, [&] {
            return QStringLiteral("Registro 9999: QTD_LIN informa %1 linhas, mas o arquivo tem %2 até o 9999; "
                                  "linhas podem ter sido incluídas ou retiradas depois de gerado.")
                .arg(declared)
                .arg(m_r.lines);
        });
    }
}

// A C100 refused for its form (too long, NUL, pipes) takes its C190 with
// it: they must not go to the document before it.
void Reader::refused(std::string_view start)
{
    if (start.size() >= 5 && std::memcmp(start.data(), "|C100", 5) == 0)
        m_current = Current::Dropped;
}

// start: the line's first bytes, which name its record when they can.
void Reader::overlong(qint64 bytes, std::string_view start)
{
    refused(start);
    finding(m_r.lines, [&] {
        bool named = start.size() >= 6 && start[0] == '|' && start[5] == '|';
        for (std::size_t i = 1; named && i < 5; ++i)
            named = isDigit(start[i]) || (start[i] >= 'A' && start[i] <= 'Z');
        const QString size
            = QStringLiteral("%1 bytes, mais que os %2 aceitos; foi ignorada.").arg(bytes).arg(MaxLineBytes);
        return named ? QStringLiteral("Registro %1: linha de %2").arg(QLatin1String(start.data() + 1, 4), size)
                     : QStringLiteral("Linha de %1").arg(size);
    });
}

// One line without its line ending; true when it was the 9999 record.
bool Reader::take(std::string_view line, bool hasNul)
{
    ++m_r.lines;
    if (m_r.lines == 1) {
        m_r.opening = parseOpening(line, hasNul);
        return false;
    }
    if (startsWith(line, "9999")) {
        closing(line);
        return true;
    }
    if (qint64(line.size()) > MaxLineBytes) {
        overlong(qint64(line.size()), line);
        return false;
    }
    if (hasNul) {
        refused(line);
        finding(m_r.lines, [] {
            return QStringLiteral("A linha contém um caractere nulo, que o leiaute não permite; foi ignorada.");
        });
        return false;
    }
    if (line.empty()) {
        finding(m_r.lines, [] { return QStringLiteral("Linha em branco, que o leiaute não permite; foi ignorada."); });
        return false;
    }
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
        refused(line);
        finding(m_r.lines, [] {
            return QStringLiteral("A linha não começa e termina com \"|\", como o leiaute exige; foi ignorada.");
        });
        return false;
    }
    // Only these are decoded; C170 and the rest pass by.
    if (line.size() >= 6 && line[5] == '|') {
        const char *reg = line.data() + 1;
        if (std::memcmp(reg, "C100", 4) == 0)
            document(line);
        else if (std::memcmp(reg, "C190", 4) == 0)
            summary(line);
        else if (std::memcmp(reg, "E110", 4) == 0)
            apuracao(line);
        else if (std::memcmp(reg, "C500", 4) == 0 || std::memcmp(reg, "D100", 4) == 0
            || std::memcmp(reg, "D500", 4) == 0)
            otherParent(line);
        else if (std::memcmp(reg, "C590", 4) == 0)
            otherSummary(line, "C590");
        else if (std::memcmp(reg, "D190", 4) == 0)
            otherSummary(line, "D190");
        else if (std::memcmp(reg, "D590", 4) == 0)
            otherSummary(line, "D590");
    }
    return false;
}

Reading Reader::run(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Não foi possível abrir o arquivo SPED %1: %2").arg(shownPath(path), file.errorString()));
    const qint64 total = file.size();
    // Room for a line carried over from the previous read and a full read.
    QByteArray buffer(qsizetype(ChunkBytes + MaxLineBytes + 2), Qt::Uninitialized);
    char *const base = buffer.data();
    qsizetype carried = 0;
    qint64 skipping = -1; // bytes so far of an overlong line being passed over
    QByteArray skippedStart; // its first bytes, to name its record
    qint64 done = 0, reported = 0;
    bool first = true;
    for (;;) {
        // The first read always happens: the 0000 record is the least a reading gives.
        if (!first && m_stop && m_stop->load(std::memory_order_relaxed)) {
            m_r.stopped = true;
            break;
        }
        const qint64 got = file.read(base + carried, ChunkBytes);
        if (got < 0)
            throw Failure(
                QStringLiteral("Não foi possível ler o arquivo SPED %1: %2").arg(shownPath(path), file.errorString()));
        done += got;
        if (m_progress && done - reported >= ProgressEvery) {
            reported = done;
            m_progress(done, total);
        }
        const char *p = base;
        const char *const end = base + carried + got;
        if (first) {
            first = false;
            if (got == 0)
                throw Failure(QStringLiteral("Não foi possível abrir o arquivo SPED %1: o arquivo está vazio.")
                                  .arg(shownPath(path)));
            if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
                p += 3;
        }
        // Lines with a NUL are rare: one scan of the whole read finds them.
        const char *nul = static_cast<const char *>(std::memchr(p, 0, std::size_t(end - p)));
        bool closed = false;
        while (!closed) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl)
                break;
            const bool hasNul = nul && nul < nl;
            if (hasNul)
                nul = static_cast<const char *>(std::memchr(nl + 1, 0, std::size_t(end - nl - 1)));
            std::size_t len = std::size_t(nl - p);
            if (len > 0 && nl[-1] == '\r')
                --len;
            if (skipping >= 0) {
                ++m_r.lines;
                overlong(skipping + qint64(len), std::string_view(skippedStart.constData(), skippedStart.size()));
                skipping = -1;
            } else {
                closed = take(std::string_view(p, len), hasNul);
            }
            p = nl + 1;
        }
        if (closed)
            break;
        const qsizetype rest = end - p;
        if (got == 0) {
            // The last line, without a line ending.
            if (skipping >= 0) {
                ++m_r.lines;
                overlong(skipping + rest, std::string_view(skippedStart.constData(), skippedStart.size()));
            } else if (rest > 0) {
                std::size_t len = std::size_t(rest);
                if (p[len - 1] == '\r')
                    --len;
                take(std::string_view(p, len), nul != nullptr);
            }
            break;
        }
        if (skipping >= 0) {
            skipping += rest;
            carried = 0;
        } else if (rest > MaxLineBytes + 1) {
            const std::string_view start(p, std::size_t(rest));
            if (m_r.lines == 0)
                notEfd();
            if (startsWith(start, "9999")) {
                ++m_r.lines;
                closing(start.substr(0, std::size_t(MaxLineBytes)));
                break;
            }
            skipping = rest;
            skippedStart = QByteArray(p, 6);
            carried = 0;
        } else {
            std::memmove(base, p, std::size_t(rest));
            carried = rest;
        }
    }
    if (m_r.lines == 0 && !m_r.stopped)
        notEfd();
    if (!m_r.complete && !m_r.stopped)
        finding(0, [] {
            return QStringLiteral("O arquivo termina sem o registro 9999 (encerramento): está incompleto ou foi "
                                  "cortado.");
        });
    if (m_sink && !m_r.stopped)
        flush();
    if (m_progress)
        m_progress(m_r.stopped ? done : total, total);
    return std::move(m_r);
}

} // namespace

Reading read(
    const QString &path, const std::atomic_bool *stop, const std::function<void(qint64 done, qint64 total)> &progress)
{
    return Reader(stop, progress).run(path);
}

Reading stream(const QString &path, const DocumentSink &sink, const std::atomic_bool *stop,
    const std::function<void(qint64 done, qint64 total)> &progress)
{
    return Reader(stop, progress, sink).run(path);
}

Opening readOpening(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Não foi possível abrir o arquivo SPED %1: %2").arg(shownPath(path), file.errorString()));
    // A BOM, the longest line and its CR LF.
    const QByteArray head = file.read(3 + MaxLineBytes + 2);
    if (head.isEmpty()) {
        if (file.error() != QFileDevice::NoError)
            throw Failure(
                QStringLiteral("Não foi possível ler o arquivo SPED %1: %2").arg(shownPath(path), file.errorString()));
        throw Failure(
            QStringLiteral("Não foi possível abrir o arquivo SPED %1: o arquivo está vazio.").arg(shownPath(path)));
    }
    std::string_view line(head.constData(), std::size_t(head.size()));
    if (line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    const std::size_t nl = line.find('\n');
    if (nl == std::string_view::npos && !file.atEnd())
        notEfd();
    line = line.substr(0, nl);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return parseOpening(line, line.find('\0') != std::string_view::npos);
}

} // namespace Sped
