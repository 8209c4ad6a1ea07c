// The NFC-e's DANFE: one roll page, its divisions one under the other as
// the NFC-e DANFE standard orders them, as long as they need.

#include "Barcode.h"
#include "Danfe.h"
#include "DanfeFormat.h"
#include "Decimal.h"
#include "Failure.h"
#include "NfceQrCode.h"
#include "ReportRender.h"
#include "TextMeasure.h"

#include <QFontMetricsF>
#include <QImage>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include <memory>
#include <vector>

using namespace ReportModel;

namespace Danfe {

namespace {

const QString kSans = QStringLiteral("DejaVu Sans");


using ReportRender::Measurer;

// The roll's column from top to bottom: every call puts its texts at the
// current height and moves it on.
class Roll
{
public:
    Roll(Document &doc, qreal left, qreal width, qreal top) : m_doc(doc), m_left(left), m_width(width)
    {
        m_doc.pages.append(Page{});
        y = top;
    }

    int style(qreal points, bool bold = false, const QColor &color = Qt::black)
    {
        return m_doc.styleIndex(TextStyle{kSans, points, bold, color});
    }

    qreal left() const { return m_left; }
    qreal right() const { return m_left + m_width; }
    qreal width() const { return m_width; }
    Page &page() { return m_doc.pages.last(); }

    qreal advance(int style) { return fm(style).lineSpacing(); }
    qreal textHeight(int style) { return fm(style).height(); }
    qreal textWidth(const QString &text, int style) { return m_widths.of(text, style, fm(style)); }

    // One text anchored at x by its alignment (left edge, right edge or
    // centre), at the current height.
    void put(const QString &text, int style, qreal x, Qt::Alignment alignment, qreal atY)
    {
        if (text.isEmpty())
            return;
        const QFontMetricsF &m = fm(style);
        const qreal w = textWidth(text, style);
        qreal from = x;
        if (alignment & Qt::AlignRight)
            from = x - w;
        else if (alignment & Qt::AlignHCenter)
            from = x - w / 2;
        page().texts.append(Text{QRectF(from, atY, w, m.height()), text, style, alignment, -1});
    }

    // Lines broken between words (inside a word that alone is too long)
    // to fit the width.
    QStringList wrap(const QString &text, int style, qreal width)
    {
        QStringList lines;
        // Views of the words, not copies: a list of a huge text's words
        // took many times the text's memory.
        for (QStringView paragraph : QStringView(text).tokenize(u'\n'))
            lines << wrapPieces(paragraph.tokenize(u' ', Qt::SkipEmptyParts), style, width);
        return lines;
    }

    // The same with pieces that stay on one line (a label with its value)
    // unless one alone is wider than the line.
    // The widths of the pieces are added up: with kerning off that is
    // what the joined line measures.
    template<class Pieces>
    QStringList wrapPieces(const Pieces &pieces, int style, qreal width)
    {
        const qreal space = textWidth(QStringLiteral(" "), style);
        QStringList lines;
        QString line;
        qreal lineWidth = 0;
        for (QStringView piece : pieces) {
            if (piece.isEmpty())
                continue;
            // A piece longer than any line is cut without being measured
            // whole.
            const qreal w = piece.size() > TextMeasure::LongestLine ? width + 1 : textWidth(piece.toString(), style);
            if (!line.isEmpty() && lineWidth + space + w <= width) {
                line += u' ';
                line += piece;
                lineWidth += space + w;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            line.clear();
            lineWidth = 0;
            if (w <= width) {
                line = piece.toString();
                lineWidth = w;
            } else if (piece.contains(u' ')) {
                QStringList broken = wrapPieces(piece.tokenize(u' ', Qt::SkipEmptyParts), style, width);
                if (broken.isEmpty())
                    continue;
                line = broken.takeLast();
                lineWidth = textWidth(line, style);
                lines << broken;
            } else {
                characters(style).cut(piece, width, lines, line, lineWidth);
            }
        }
        if (!line.isEmpty())
            lines << line;
        return lines;
    }

    // The advances of the style's characters, for words too long for a
    // line: cut in one pass instead of measuring prefix after prefix.
    TextMeasure::CharacterWidths &characters(int style)
    {
        return m_widths.characters(style, fm(style));
    }

    // A paragraph across the roll, each line aligned as asked.
    void paragraph(const QString &text, int style, Qt::Alignment alignment = Qt::AlignHCenter)
    {
        lines(wrap(text, style, m_width), style, alignment);
    }
    void paragraph(const QStringList &pieces, int style, Qt::Alignment alignment = Qt::AlignHCenter)
    {
        lines(wrapPieces(pieces, style, m_width), style, alignment);
    }

    // A label on the left and its value on the right, on one line; a label
    // too long for both wraps in the room the value leaves.
    void pair(const QString &label, const QString &value, int style)
    {
        const qreal valueWidth = textWidth(value, style);
        const QStringList lines = wrap(label, style, std::max(m_width / 3, m_width - valueWidth - gapX()));
        const qreal top = y;
        for (const QString &line : lines) {
            put(line, style, m_left, Qt::AlignLeft, y);
            y += advance(style);
        }
        put(value, style, right(), Qt::AlignRight, top);
        if (lines.isEmpty())
            y += advance(style);
    }

    void space(qreal mm) { y += pixelsFromMm(mm); }

    // A thin dashed rule between divisions, as a roll printer draws it.
    void rule()
    {
        space(1.2);
        const qreal dash = pixelsFromMm(1.2);
        for (qreal x = m_left; x < right(); x += 2 * dash)
            page().lines.append(Line{QLineF(x, y, std::min(x + dash, right()), y), Qt::black, 0.75});
        space(1.2);
    }

    static qreal gapX() { return pixelsFromMm(1.5); }

    void lines(const QStringList &texts, int style, Qt::Alignment alignment)
    {
        const qreal x = alignment & Qt::AlignHCenter ? m_left + m_width / 2
                        : alignment & Qt::AlignRight ? right()
                                                     : m_left;
        for (const QString &line : texts) {
            put(line, style, x, alignment, y);
            y += advance(style);
        }
    }

    qreal y = 0;

private:
    const QFontMetricsF &fm(int style) { return m_measure.metrics(m_doc, style); }

    Document &m_doc;
    qreal m_left;
    qreal m_width;
    Measurer m_measure;
    TextMeasure::Widths m_widths;
};

// A text of the issuer's (or the consumer's) cut to the length its tag may
// have in the layout (leiauteNFe_v4.00.xsd: 60 for xNome, xFant, xLgr,
// nro, xCpl, xBairro and xMun, 85 for urlChave, 2 for UF) and ended with
// "…", as the NF-e's DANFE ends what it cuts: an authorised note is never
// longer, and a changed one made a roll of metres. overlongTextsWarning()
// says so on the roll.
QString capped(const QString &text, qsizetype most)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() <= most)
        return trimmed;
    return trimmed.left(TextMeasure::cutAt(trimmed, most)) + QStringLiteral("…");
}

QString joined(const QStringList &parts, const QString &separator)
{
    QStringList present;
    for (const QString &p : parts)
        if (!p.trimmed().isEmpty())
            present << p.trimmed();
    return present.join(separator);
}

QString address(const Address &a)
{
    constexpr qsizetype Most = 60;
    QString city = capped(a.municipio, Most);
    if (!a.uf.trimmed().isEmpty())
        city = joined({city, capped(a.uf, 2)}, QStringLiteral(" - "));
    return joined({capped(a.logradouro, Most), capped(a.numero, Most), capped(a.complemento, Most),
                   capped(a.bairro, Most), city},
                  QStringLiteral(", "));
}

QString document(const Party &p)
{
    if (!p.cnpj.isEmpty())
        return QStringLiteral("CNPJ: ") + Format::cnpjCpf(p.cnpj);
    if (!p.cpf.isEmpty())
        return QStringLiteral("CPF: ") + Format::cnpjCpf(p.cpf);
    if (!p.idEstrangeiro.isEmpty())
        return QStringLiteral("Id. Estrangeiro: ") + p.idEstrangeiro;
    return {};
}

QString padded(const QString &digits, int width)
{
    return digits.size() >= width ? digits : QString(width - digits.size(), u'0') + digits;
}

// The additions to the products' value the amount due includes.
QString additions(const Totals &t)
{
    Decimal sum;
    bool any = false;
    for (const QString &v : {t.frete, t.seguro, t.outras}) {
        if (const auto d = Decimal::parse(v); d && *d != Decimal()) {
            sum += *d;
            any = true;
        }
    }
    return any ? sum.toPlainString() : QString();
}

bool nonZero(const QString &xml)
{
    const auto d = Decimal::parse(xml);
    return d ? *d != Decimal() : !xml.trimmed().isEmpty();
}

struct ItemColumns
{
    qreal code = 0;        // right edge of the code
    qreal description = 0; // left edge
    bool ownLine = false;  // the numbers go on a line of their own
    qreal quantity = 0, unit = 0, unitValue = 0, total = 0; // right edges
};

void items(Roll &roll, const NfeDocument &doc)
{
    const int head = roll.style(6, true);
    const int body = roll.style(6);
    const qreal gap = Roll::gapX();

    struct Row
    {
        QString code, description, quantity, unit, unitValue, total;
    };
    QList<Row> rows;
    rows.reserve(doc.itens.size());
    for (const Item &i : doc.itens)
        rows.append({i.codigo, i.descricao, Format::quantity(i.quantidade), i.unidade,
                     Format::unitValue(i.valorUnitario), Format::money(i.valorTotal)});

    const QString hCode = QStringLiteral("Código"), hDescription = QStringLiteral("Descrição"),
                  hQuantity = QStringLiteral("Qtde"), hUnit = QStringLiteral("UN"),
                  hUnitValue = QStringLiteral("Vl Unit"), hTotal = QStringLiteral("Vl Total");
    qreal wCode = roll.textWidth(hCode, head), wQuantity = roll.textWidth(hQuantity, head),
          wUnit = roll.textWidth(hUnit, head), wUnitValue = roll.textWidth(hUnitValue, head),
          wTotal = roll.textWidth(hTotal, head);
    for (const Row &r : rows) {
        wCode = std::max(wCode, roll.textWidth(r.code, body));
        wQuantity = std::max(wQuantity, roll.textWidth(r.quantity, body));
        wUnit = std::max(wUnit, roll.textWidth(r.unit, body));
        wUnitValue = std::max(wUnitValue, roll.textWidth(r.unitValue, body));
        wTotal = std::max(wTotal, roll.textWidth(r.total, body));
    }
    ItemColumns c;
    c.total = roll.right();
    c.unitValue = c.total - wTotal - gap;
    c.unit = c.unitValue - wUnitValue - gap;
    c.quantity = c.unit - wUnit - gap;
    const qreal numbersLeft = c.quantity - wQuantity;
    // The description needs room for a few words beside the numbers;
    // otherwise it takes the whole line and the numbers go under it. A
    // code too long for its share breaks inside its column.
    const qreal longestCode = wCode;
    wCode = std::min(longestCode, roll.width() / 4);
    c.ownLine = numbersLeft - gap - (roll.left() + wCode + gap) < pixelsFromMm(22);
    if (c.ownLine)
        wCode = std::min(longestCode, roll.width() / 3);
    c.code = roll.left() + wCode;
    c.description = c.code + gap;
    const qreal descriptionRight = c.ownLine ? roll.right() : numbersLeft - gap;

    auto numbers = [&](const Row &r, int style, qreal atY) {
        roll.put(r.quantity, style, c.quantity, Qt::AlignRight, atY);
        roll.put(r.unit, style, c.unit, Qt::AlignRight, atY);
        roll.put(r.unitValue, style, c.unitValue, Qt::AlignRight, atY);
        roll.put(r.total, style, c.total, Qt::AlignRight, atY);
    };

    roll.put(hCode, head, roll.left(), Qt::AlignLeft, roll.y);
    roll.put(hDescription, head, c.description, Qt::AlignLeft, roll.y);
    if (c.ownLine && c.description + roll.textWidth(hDescription, head) + gap > numbersLeft)
        roll.y += roll.advance(head);
    numbers({{}, {}, hQuantity, hUnit, hUnitValue, hTotal}, head, roll.y);
    roll.y += roll.advance(head) + pixelsFromMm(0.5);

    const qreal line = roll.advance(body);
    for (const Row &r : rows) {
        const QStringList code = roll.wrap(r.code, body, wCode);
        const QStringList description = roll.wrap(r.description, body, descriptionRight - c.description);
        const qreal top = roll.y;
        for (int i = 0; i < code.size(); ++i)
            roll.put(code[i], body, roll.left(), Qt::AlignLeft, top + i * line);
        for (int i = 0; i < description.size(); ++i)
            roll.put(description[i], body, c.description, Qt::AlignLeft, top + i * line);
        const qsizetype textLines = std::max<qsizetype>({1, code.size(), description.size()});
        if (c.ownLine) {
            // Under the description, or beside its last line when that
            // leaves them room.
            qreal lastEnd = roll.left();
            if (code.size() == textLines)
                lastEnd = roll.left() + roll.textWidth(code.last(), body);
            if (description.size() == textLines)
                lastEnd = std::max(lastEnd, c.description + roll.textWidth(description.last(), body));
            const qsizetype row = lastEnd + gap <= numbersLeft ? textLines - 1 : textLines;
            numbers(r, body, top + row * line);
            roll.y = top + (row + 1) * line;
        } else {
            numbers(r, body, top);
            roll.y = top + textLines * line;
        }
        roll.y += pixelsFromMm(0.3);
    }
}

void totals(Roll &roll, const NfeDocument &doc)
{
    const int body = roll.style(7);
    const int bold = roll.style(7, true);
    const Totals &t = doc.totais;
    roll.pair(QStringLiteral("Qtde. total de itens"), QString::number(doc.itens.size()), body);
    roll.pair(QStringLiteral("Valor total R$"), Format::money(t.produtos), body);
    if (nonZero(t.desconto))
        roll.pair(QStringLiteral("Desconto R$"), Format::money(t.desconto), body);
    if (const QString extra = additions(t); !extra.isEmpty())
        roll.pair(QStringLiteral("Acréscimos R$"), Format::money(extra), body);
    roll.pair(QStringLiteral("Valor a Pagar R$"), Format::money(t.nota), bold);

    if (!doc.pagamentos.isEmpty()) {
        roll.space(0.8);
        roll.pair(QStringLiteral("FORMA PAGAMENTO"), QStringLiteral("VALOR PAGO R$"), bold);
        for (const Payment &p : doc.pagamentos) {
            QString name = Format::paymentForm(p.forma);
            if (p.forma == QLatin1String("99") && !p.descricao.trimmed().isEmpty())
                name = p.descricao.trimmed();
            roll.pair(name, Format::money(p.valor), body);
        }
    }
    if (!doc.troco.trimmed().isEmpty())
        roll.pair(QStringLiteral("Troco R$"), Format::money(doc.troco), body);
    if (!t.tributos.trimmed().isEmpty()) {
        roll.space(0.8);
        roll.paragraph(QStringList{QStringLiteral("Tributos Totais Incidentes (Lei Federal 12.741/2012):"),
                                   QStringLiteral("R$ ") + Format::money(t.tributos)},
                       roll.style(6));
    }
}

void consumer(Roll &roll, const Party &dest)
{
    const int body = roll.style(7);
    const int bold = roll.style(7, true);
    const QString id = document(dest);
    if (id.isEmpty() && dest.nome.trimmed().isEmpty()) {
        roll.paragraph(QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO"), bold);
        return;
    }
    roll.paragraph(QStringLiteral("CONSUMIDOR"), bold);
    roll.paragraph(id, body);
    roll.paragraph(capped(dest.nome, 60), body);
    roll.paragraph(address(dest.endereco), roll.style(6));
}

// The cancelled note's mark: large, light and turned across the roll
// between its top and where it ends (or its QR code begins), so the code
// still reads.
void cancelledMark(Roll &roll, qreal top, qreal bottom)
{
    const QString text = QStringLiteral("CANCELADA");
    const qreal w = roll.width(), h = bottom - top;
    if (h <= 0)
        return;
    const qreal angle = std::clamp(qRadiansToDegrees(std::atan2(h, w)), 30.0, 70.0);
    const qreal a = qDegreesToRadians(angle);
    const qreal room = 0.85 * std::min(w / std::cos(a), h / std::sin(a));
    const qreal points = std::clamp(10 * room / roll.textWidth(text, roll.style(10, true)), 16.0, 72.0);
    const int style = roll.style(points, true, QColor(210, 30, 30, 90));
    const qreal tw = roll.textWidth(text, style), th = roll.textHeight(style);
    const QPointF centre(roll.left() + w / 2, top + h / 2);
    Text mark{QRectF(centre.x() - tw / 2, centre.y() - th / 2, tw, th), text, style, Qt::AlignHCenter};
    mark.rotation = -angle;
    roll.page().texts.append(mark);
}

void qrCode(Roll &roll, const QString &text, RollWidth width)
{
    Barcode::Symbol symbol;
    try {
        symbol = Barcode::qrCode(text);
    } catch (const Failure &failure) {
        // The rest of the roll is still the note's; where the code would
        // be, the reason it is not.
        roll.paragraph(QString(failure.message()).replace(u'\r', u'\n'), roll.style(7, true));
        roll.paragraph(QStringLiteral("Consulte a nota pela chave de acesso."), roll.style(7, true));
        return;
    }
    if (symbol.width <= 0)
        return;
    roll.paragraph(QStringLiteral("Consulta via leitor de QR Code"), roll.style(7, true));
    // Large enough for a telephone's camera at arm's length, never under
    // 0.3 mm a module, with the quiet zone of four modules around it.
    const qreal wanted = pixelsFromMm(width == RollWidth::Mm58 ? 30 : 34);
    qreal module = std::max(pixelsFromMm(0.3), wanted / symbol.width);
    if ((symbol.width + 8) * module > roll.width())
        module = std::max(pixelsFromMm(0.3), roll.width() / (symbol.width + 8));
    const qreal side = symbol.width * module;
    roll.y += 4 * module;
    Barcode::draw(roll.page(), symbol,
                  QRectF(roll.left() + (roll.width() - side) / 2, roll.y, side, symbol.height * module));
    roll.y += symbol.height * module + 4 * module;
}

} // namespace

Document nfcePages(const NfeDocument &doc, const Options &options)
{
    const qreal paperMm = options.bobina == RollWidth::Mm58 ? 58 : 80;
    const qreal marginMm = options.bobina == RollWidth::Mm58 ? 2 : 3;
    const qreal margin = pixelsFromMm(marginMm);

    Document out;
    out.title = QStringLiteral("DANFE NFC-e ") + doc.chave;
    Roll roll(out, margin, pixelsFromMm(paperMm) - 2 * margin, margin);
    const int title = roll.style(8, true);
    const int body = roll.style(7);
    const int bold = roll.style(7, true);
    const int small = roll.style(6);

    // I: the issuer.
    const Party &issuer = doc.emitente;
    const QString name = capped(issuer.nome, 60), fantasy = capped(issuer.fantasia, 60);
    roll.paragraph(name, title);
    if (!fantasy.isEmpty() && fantasy != name)
        roll.paragraph(fantasy, body);
    QStringList ids{document(issuer)};
    if (!issuer.ie.trimmed().isEmpty())
        ids << QStringLiteral("IE: ") + issuer.ie.trimmed();
    roll.paragraph(ids, body);
    QString place = address(issuer.endereco);
    if (!issuer.endereco.cep.isEmpty())
        place = joined({place, QStringLiteral("CEP ") + Format::cep(issuer.endereco.cep)}, QStringLiteral(", "));
    roll.paragraph(place, small);
    roll.rule();

    // II: what the paper is, and the mark of a cancelled note.
    roll.paragraph(QStringLiteral("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"), bold);
    if (options.cancelada) {
        roll.space(1);
        roll.paragraph(QStringLiteral("CANCELADA"), roll.style(18, true));
    }
    roll.rule();

    // III and IV: the items and the totals.
    items(roll, doc);
    roll.rule();
    totals(roll, doc);
    roll.rule();

    // V: the fiscal messages and where to look the note up.
    if (doc.homologacao())
        roll.paragraph(QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"), bold);
    if (doc.emissaoTipo == QLatin1String("9"))
        roll.paragraph(QStringLiteral("EMITIDA EM CONTINGÊNCIA"), bold);
    if (const QString other = protocolKeyDiffering(doc); !other.isEmpty()) {
        // The key whole on a line of its own when the roll is too narrow
        // for the sentence, smaller if it must be to stay whole.
        const QString key = u'(' + other + u')';
        const int style = roll.textWidth(key, bold) <= roll.width() ? bold : roll.style(6, true);
        roll.paragraph(QStringList{QStringLiteral("Chave do protocolo"), key,
                                   QStringLiteral("difere da chave do documento")},
                       style);
    }
    if (hasInvalidValues(doc))
        roll.paragraph(invalidValuesWarning(), bold);
    if (const QString overlong = overlongTextsWarning(doc); !overlong.isEmpty())
        roll.paragraph(overlong, bold);
    if (!doc.layout.isEmpty())
        roll.paragraph(doc.layout, bold);
    roll.paragraph(QStringLiteral("Consulte pela Chave de Acesso em"), bold);
    roll.paragraph(capped(doc.urlChave, 85), small);
    // Six groups and five when the key needs two lines.
    const QString key = Format::keyGroups(doc.chave);
    roll.paragraph(QStringList{key.left(29), key.mid(30)}, small);
    roll.rule();

    // VI: the consumer.
    consumer(roll, doc.destinatario);
    roll.rule();

    // VII: the note's number and its authorisation.
    roll.paragraph(QStringList{QStringLiteral("NFC-e nº ") + padded(doc.numero, 6),
                               QStringLiteral("Série ") + padded(doc.serie, 3), Format::dateTime(doc.emissao)},
                   bold);
    if (doc.protocolo.present) {
        roll.paragraph(QStringList{QStringLiteral("Protocolo de Autorização:"), doc.protocolo.numero}, body);
        roll.paragraph(QStringList{QStringLiteral("Data de Autorização:"), Format::dateTime(doc.protocolo.recebimento)},
                       body);
    }

    const qreal markBottom = roll.y;
    // VIII: the QR code, exactly the text stored. It is outside the
    // signature: one that does not agree with the note is still printed
    // (it is the note's as stored), under a warning in the style of the
    // message that stands for a code too long to print.
    const QStringList findings = qrCodeFindings(doc);
    if (!doc.qrCode.isEmpty() || !findings.isEmpty())
        roll.space(1);
    if (!findings.isEmpty()) {
        const int warning = roll.style(7, true);
        roll.paragraph(QStringLiteral("ATENÇÃO: o QR Code não confere com esta nota"), warning);
        // A key whole on its line, smaller if it must be, as the
        // protocol's key above.
        int detail = warning;
        for (QStringView word : QStringView(findings.first()).tokenize(u' ', Qt::SkipEmptyParts))
            if (roll.textWidth(word.toString(), warning) > roll.width()) {
                detail = roll.style(6, true);
                break;
            }
        roll.paragraph(findings.first(), detail);
        if (findings.size() > 1)
            roll.paragraph(findings.size() == 2 ? QStringLiteral("(e mais 1 divergência)")
                                                : QStringLiteral("(e mais %1 divergências)").arg(findings.size() - 1),
                           warning);
    }
    if (!doc.qrCode.isEmpty())
        qrCode(roll, doc.qrCode, options.bobina);

    // IX: the issuer's own messages.
    const QString messages = joined({doc.informacoesComplementares, doc.informacoesFisco}, QStringLiteral("\n"));
    if (!messages.isEmpty()) {
        roll.rule();
        roll.paragraph(messages, small);
    }

    if (options.cancelada)
        cancelledMark(roll, margin, doc.qrCode.isEmpty() ? roll.y : markBottom);

    const qreal height = roll.y + margin;
    out.paperPixels = QSizeF(pixelsFromMm(paperMm), height);
    out.paperMm = QSizeF(paperMm, height * 25.4 / PixelsPerInch);
    out.margins = QMarginsF(margin, margin, margin, margin);
    return out;
}

} // namespace Danfe
