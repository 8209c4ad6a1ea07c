// The NF-e's DANFE on loose A4 portrait sheets: the blocks in the order and
// with the captions of the national DANFE layout. The products run on over
// as many sheets as they need, each with the header blocks again.

#include "Barcode.h"
#include "Danfe.h"
#include "DanfeFormat.h"
#include "ReportRender.h"
#include "TextMeasure.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

using namespace ReportModel;

namespace Danfe {

namespace {

const QString kSans = QStringLiteral("DejaVu Sans");

constexpr qreal mm(qreal millimetres) { return pixelsFromMm(millimetres); }

constexpr qreal PaperWidthMm = 210;
constexpr qreal PaperHeightMm = 297;
constexpr qreal MarginMm = 5;
constexpr qreal RowMm = 7;      // a row of captioned fields
constexpr qreal TitleMm = 3.2;  // the strip with a block's title
constexpr qreal PadMm = 0.6;    // inside a field's frame
constexpr qreal FramePen = 0.8; // report pixels, about 0.2 mm
constexpr qreal ModuleMm = 0.3; // a bar of the access key: scans at 300 dpi

// Sizes in points. The layout's minimum is 5 for block titles and the
// product columns' captions, 6 for the other fields, 12 for "DANFE" and 10
// for the number, series, sheet and entry/exit digit.
constexpr qreal TitlePt = 6;
constexpr qreal CaptionPt = 6;
constexpr qreal ValuePt = 8;
constexpr qreal MinimumPt = 6;
constexpr qreal ColumnPt = 5.5;
constexpr qreal ItemPt = 6.5;
constexpr qreal NotePt = 7;
constexpr qreal IdentityPt = 10;
constexpr qreal DanfePt = 14;

const QColor kSeparator(185, 185, 185);


using ReportRender::Measurer;

struct Field
{
    QString caption;
    QString value;
    qreal widthMm = 0; // 0: a share of what the others leave, by its natural width
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Texts, frames and captioned fields on a page, measured as they will be
// drawn.
class Canvas
{
public:
    explicit Canvas(Document &doc) : m_doc(doc) {}

    int style(qreal points, bool bold = false, const QColor &color = Qt::black)
    {
        return m_doc.styleIndex(TextStyle{kSans, points, bold, color});
    }

    const QFontMetricsF &fm(int style) { return m_measure.metrics(m_doc, style); }

    qreal width(const QString &text, int style) { return m_widths.of(text, style, fm(style)); }

    qreal height(int style) { return fm(style).height(); }
    qreal spacing(int style) { return fm(style).lineSpacing(); }

    // The text anchored by its alignment at the left edge, the right edge
    // or the centre of [left, left + width]; `measured` saves measuring
    // again a text whose width is known.
    void put(Page &page, const QString &text, int style, qreal left, qreal areaWidth, qreal top,
             Qt::Alignment alignment = Qt::AlignLeft, qreal measured = -1)
    {
        if (text.isEmpty())
            return;
        const qreal w = measured >= 0 ? measured : width(text, style);
        qreal x = left;
        if (alignment & Qt::AlignRight)
            x = left + areaWidth - w;
        else if (alignment & Qt::AlignHCenter)
            x = left + (areaWidth - w) / 2;
        page.texts.append(Text{QRectF(x, top, w, height(style)), text, style, alignment & Qt::AlignHorizontal_Mask});
    }

    // Lines broken between words, and inside a word that alone is too
    // long, to fit the width. The widths of the words are added up: with
    // kerning off that is what the joined line measures, or a little more.
    QStringList wrap(const QString &text, int style, qreal areaWidth)
    {
        const qreal space = width(QStringLiteral(" "), style);
        QStringList lines;
        // Views of the words, not copies: a list of a huge text's words
        // took many times the text's memory.
        for (QStringView paragraph : QStringView(text).tokenize(u'\n')) {
            QString line;
            qreal lineWidth = 0;
            for (QStringView word : paragraph.tokenize(u' ', Qt::SkipEmptyParts)) {
                const qreal w = wordWidth(word, style, areaWidth);
                if (!line.isEmpty() && lineWidth + space + w <= areaWidth) {
                    line += u' ';
                    line += word;
                    lineWidth += space + w;
                    continue;
                }
                if (!line.isEmpty())
                    lines << line;
                if (w <= areaWidth) {
                    line = word.toString();
                    lineWidth = w;
                    continue;
                }
                line.clear();
                lineWidth = 0;
                breakWord(word, style, areaWidth, lines, line, lineWidth);
            }
            if (!line.isEmpty())
                lines << line;
        }
        return lines;
    }

    // The width of a word, or more than `limit` once it is known to be
    // wider: a long word is measured only as far as a line goes, a
    // character at a time, and its width is not kept.
    qreal wordWidth(QStringView word, int style, qreal limit)
    {
        if (word.size() <= TextMeasure::Widths::LongestKept)
            return width(word.toString(), style);
        TextMeasure::CharacterWidths &c = characters(style);
        qreal sum = 0;
        for (qsizetype i = 0, n = 1; i < word.size() && sum <= limit; i += n)
            sum += c.at(word, i, n);
        return sum;
    }

    // A word wider than the line, character by character (a surrogate
    // pair kept together) into full lines; the last, partly filled, is
    // left in `line` for the words after it.
    void breakWord(QStringView word, int style, qreal areaWidth, QStringList &lines, QString &line, qreal &lineWidth)
    {
        characters(style).cut(word, areaWidth, lines, line, lineWidth);
    }

    TextMeasure::CharacterWidths &characters(int style) { return m_widths.characters(style, fm(style)); }

    // The style of the largest size from `points` down to the minimum at
    // which the text fits; at the minimum the text is cut short.
    std::pair<int, QString> fit(const QString &whole, qreal points, bool bold, qreal areaWidth)
    {
        // No line of the page shows more characters than this, so only
        // they are measured.
        const QString text = atMost(whole, TextMeasure::LongestLine);
        if (text.size() == whole.size())
            for (qreal pt = points; pt > MinimumPt; pt -= 1) {
                const int s = style(pt, bold);
                if (width(text, s) <= areaWidth)
                    return {s, text};
            }
        const int s = style(std::min(points, MinimumPt), bold);
        return {s, elided(text, s, areaWidth)};
    }

    // The text cut short with "…" to fit the width; only its first line's
    // worth of characters is measured.
    QString elided(const QString &text, int style, qreal areaWidth)
    {
        const QString head = atMost(text, TextMeasure::LongestLine);
        if (head.size() == text.size())
            return fm(style).elidedText(text, Qt::ElideRight, areaWidth);
        return fm(style).elidedText(head + QStringLiteral("…"), Qt::ElideRight, areaWidth);
    }

    static QString atMost(const QString &text, qsizetype characters)
    {
        return text.size() <= characters ? text : text.left(TextMeasure::cutAt(text, characters));
    }

    static void frame(Page &page, const QRectF &r)
    {
        page.rects.append(Rect { r, QColor(Qt::black), QColor(), FramePen });
    }

    static void line(Page &page, const QPointF &from, const QPointF &to, const QColor &color = Qt::black)
    {
        page.lines.append(Line{QLineF(from, to), color, FramePen});
    }

    // A framed field: its caption at the top, its value at the bottom.
    void field(Page &page, const QRectF &r, const QString &caption, const QString &value,
               Qt::Alignment alignment = Qt::AlignLeft, bool bold = false)
    {
        frame(page, r);
        const qreal pad = mm(PadMm);
        const qreal inner = r.width() - 2 * pad;
        if (!caption.isEmpty()) {
            const auto [s, text] = fit(caption, CaptionPt, false, inner);
            put(page, text, s, r.left() + pad, inner, r.top() + mm(0.3));
        }
        if (!value.isEmpty()) {
            const auto [s, text] = fit(value, ValuePt, bold, inner);
            put(page, text, s, r.left() + pad, inner, r.bottom() - mm(0.4) - height(s), alignment);
        }
    }

    // Fields side by side across [left, left + width]; the ones without a
    // width share what the others leave in proportion to their content.
    void fieldRow(Page &page, qreal left, qreal rowWidth, qreal top, const QList<Field> &fields,
                  qreal rowHeight = mm(RowMm))
    {
        const int captionStyle = style(CaptionPt);
        const int valueStyle = style(ValuePt);
        qreal fixed = 0, natural = 0;
        std::vector<qreal> widths(fields.size());
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const Field &f = fields.at(i);
            if (f.widthMm > 0) {
                widths[i] = mm(f.widthMm);
                fixed += widths[i];
            } else {
                widths[i] = -(std::max(width(f.caption, captionStyle), width(f.value, valueStyle)) + 2 * mm(PadMm));
                natural -= widths[i];
            }
        }
        const qreal rest = rowWidth - fixed;
        qreal x = left;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const qreal w = widths[i] > 0 ? widths[i] : (natural > 0 ? -widths[i] * rest / natural : 0);
            const Field &f = fields.at(i);
            field(page, QRectF(x, top, w, rowHeight), f.caption, f.value, f.alignment);
            x += w;
        }
    }

private:
    Document &m_doc;
    Measurer m_measure;
    TextMeasure::Widths m_widths;
};

// "123" -> "000.000.123", as the DANFE shows the note's number.
QString noteNumber(const QString &nNF)
{
    bool ok = false;
    nNF.toULongLong(&ok);
    if (!ok || nNF.size() > 9)
        return nNF;
    const QString padded = nNF.rightJustified(9, u'0');
    return padded.left(3) + u'.' + padded.mid(3, 3) + u'.' + padded.mid(6);
}

QString seriesNumber(const QString &serie)
{
    return serie.size() < 3 ? serie.rightJustified(3, u'0') : serie;
}

// The digits of a phone as Brazilians write them: (11) 3333-4444.
QString phone(const QString &fone)
{
    QString digits;
    for (QChar c : fone)
        if (c.isDigit())
            digits += c;
    if (digits != fone)
        return fone;
    if (digits.size() == 10 || digits.size() == 11)
        return QStringLiteral("(%1) %2-%3").arg(digits.left(2), digits.mid(2, digits.size() - 6), digits.right(4));
    if (digits.size() == 8 || digits.size() == 9)
        return digits.left(digits.size() - 4) + u'-' + digits.right(4);
    return fone;
}

QString joined(const QStringList &parts, const QString &separator)
{
    QStringList present;
    for (const QString &p : parts)
        if (!p.trimmed().isEmpty())
            present << p.trimmed();
    return present.join(separator);
}

QString document(const Party &party)
{
    if (!party.cnpj.isEmpty())
        return Format::cnpjCpf(party.cnpj);
    if (!party.cpf.isEmpty())
        return Format::cnpjCpf(party.cpf);
    return party.idEstrangeiro;
}

QString street(const Address &a)
{
    const QString base = joined({a.logradouro, a.numero}, QStringLiteral(", "));
    return joined({base, a.complemento}, QStringLiteral(" - "));
}

// The product table's columns.
enum Column {
    Codigo,
    Descricao,
    Ncm,
    Cst,
    Cfop,
    Unidade,
    Quantidade,
    ValorUnitario,
    ValorTotal,
    BaseIcms,
    ValorIcms,
    ValorIpi,
    AliquotaIcms,
    AliquotaIpi,
    ColumnCount
};

// One item's row, or the part of it that fits a sheet when it is taller
// than a whole sheet's table.
struct Row
{
    int item = 0;
    bool first = true; // carries the item's values
    QStringList code;
    QStringList description;
    qreal height = 0;
};

// The informações complementares and reservado ao fisco lines that one
// sheet shows.
struct Notes
{
    QStringList complementares;
    QStringList fisco;
    bool empty() const { return complementares.isEmpty() && fisco.isEmpty(); }
};

// A run of the note's duplicatas or volumes on one sheet, and the sheet
// (counted from 1) the rest go on; 0 when they end here.
struct Span
{
    qsizetype from = 0;
    qsizetype to = 0; // one past the last
    int next = 0;
    bool empty() const { return to <= from; }
};

struct Sheet
{
    Span duplicatas;     // on a later sheet, above its products
    Span volumes;        // the same, under the duplicatas
    qsizetype rowFrom = 0;
    qsizetype rowTo = 0; // one past the last
    qreal tableTop = 0;  // on a later sheet, where the blocks above the products end
    Notes notes;         // on the first sheet: the block at its foot; later, continued
    qreal notesTop = 0;  // on a later sheet, where its continued notes begin
};

class NfeLayout
{
public:
    NfeLayout(const NfeDocument &nfe, const Options &options, Document &doc)
        : m_nfe(nfe), m_options(options), m_doc(doc), m_c(doc), m_left(mm(MarginMm)),
          m_width(mm(PaperWidthMm - 2 * MarginMm)), m_top(mm(MarginMm)), m_bottom(mm(PaperHeightMm - MarginMm))
    {
        m_itemStyle = m_c.style(ItemPt);
        m_columnStyle = m_c.style(ColumnPt);
        m_noteStyle = m_c.style(ItemPt);
        m_notesWidth = m_width - mm(70);
    }

    void build()
    {
        prepareColumns();
        prepareRows();
        prepareDuplicatas();
        const std::vector<Sheet> sheets = plan();
        const int count = int(sheets.size());
        m_doc.pages.reserve(count);
        for (int i = 0; i < count; ++i) {
            m_doc.pages.append(Page{});
            Page &page = m_doc.pages.last();
            page.texts.reserve(i == 0 ? 400 : 120 + (sheets[i].rowTo - sheets[i].rowFrom) * ColumnCount);
            marks(page);
            qreal y = m_top;
            if (i == 0)
                y = canhoto(page, y);
            y = header(page, y, i + 1, count);
            if (i == 0) {
                y = destinatario(page, y);
                y = fatura(page, y, sheets[0].duplicatas, false);
                y = imposto(page, y);
                y = transporte(page, y, sheets[0].volumes);
                const qreal foot = m_bottom - footHeight();
                table(page, y, foot, sheets[i]);
                y = issqn(page, foot);
                notes(page, y, sheets[0].notes, false);
            } else {
                const Sheet &sheet = sheets[i];
                if (!sheet.duplicatas.empty())
                    y = fatura(page, y, sheet.duplicatas, true);
                if (!sheet.volumes.empty())
                    y = volumes(page, y, sheet.volumes, true);
                if (sheet.rowTo > sheet.rowFrom)
                    table(page, y, sheet.notes.empty() ? m_bottom : sheet.notesTop, sheet);
                if (!sheet.notes.empty())
                    notes(page, sheet.notesTop, sheet.notes, true);
            }
        }
    }

private:
    // --- marks across the page --------------------------------------------

    void marks(Page &page)
    {
        const QPointF centre(mm(PaperWidthMm / 2), mm(PaperHeightMm / 2 + 20));
        auto mark = [&](const QString &text, qreal points, const QColor &color, const QPointF &at) {
            const int s = m_c.style(points, true, color);
            const qreal w = m_c.width(text, s), h = m_c.height(s);
            Text t{QRectF(at.x() - w / 2, at.y() - h / 2, w, h), text, s, Qt::AlignHCenter};
            t.rotation = -45;
            page.texts.append(t);
        };
        const bool both = m_options.cancelada && m_nfe.homologacao();
        if (m_options.cancelada)
            mark(QStringLiteral("CANCELADA"), 80, QColor(210, 30, 30, 90), centre - QPointF(0, both ? mm(30) : 0));
        if (m_nfe.homologacao())
            mark(QStringLiteral("SEM VALOR FISCAL"), 48, QColor(120, 120, 120, 80),
                 centre + QPointF(0, both ? mm(45) : 0));
    }

    // --- the receipt stub ---------------------------------------------------

    qreal canhoto(Page &page, qreal y)
    {
        const qreal h = mm(18), right = mm(40), pad = mm(PadMm);
        const qreal w = m_width - right;
        const QRectF receipt(m_left, y, w, mm(9));
        Canvas::frame(page, receipt);
        const int s = m_c.style(CaptionPt);
        QStringList lines
            = m_c.wrap(QStringLiteral("RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL "
                                      "ELETRÔNICA INDICADA AO LADO")
                           .arg(Canvas::atMost(m_nfe.emitente.nome, TextMeasure::LongestLine)),
                s, w - 2 * pad);
        const QString summary = joined(
            { m_nfe.emissao.isEmpty() ? QString() : QStringLiteral("EMISSÃO: ") + Format::date(m_nfe.emissao),
                m_nfe.destinatario.nome.isEmpty() ? QString()
                                                  : QStringLiteral("DEST. / REM.: ") + m_nfe.destinatario.nome,
                m_nfe.totais.nota.isEmpty() ? QString()
                                            : QStringLiteral("VALOR TOTAL: R$ ") + Format::money(m_nfe.totais.nota) },
            QStringLiteral("   "));
        const int maxLines = std::max(1, int((receipt.height() - 2 * mm(0.3)) / m_c.spacing(s)));
        if (!summary.isEmpty() && lines.size() < maxLines)
            lines << m_c.elided(summary, s, w - 2 * pad);
        qreal ty = receipt.top() + mm(0.3);
        for (qsizetype i = 0; i < lines.size() && i < maxLines; ++i, ty += m_c.spacing(s))
            m_c.put(page, lines.at(i), s, receipt.left() + pad, w - 2 * pad, ty);

        m_c.field(page, QRectF(m_left, receipt.bottom(), mm(40), h - receipt.height()),
                  QStringLiteral("DATA DE RECEBIMENTO"), {});
        m_c.field(page, QRectF(m_left + mm(40), receipt.bottom(), w - mm(40), h - receipt.height()),
                  QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"), {});

        const QRectF number(m_left + w, y, right, h);
        Canvas::frame(page, number);
        const int big = m_c.style(12, true), id = m_c.style(IdentityPt, true);
        qreal ny = number.top() + mm(1.2);
        m_c.put(page, QStringLiteral("NF-e"), big, number.left(), number.width(), ny, Qt::AlignHCenter);
        ny += m_c.spacing(big);
        m_c.put(page, QStringLiteral("Nº ") + noteNumber(m_nfe.numero), id, number.left(), number.width(), ny,
                Qt::AlignHCenter);
        ny += m_c.spacing(id);
        m_c.put(page, QStringLiteral("SÉRIE ") + seriesNumber(m_nfe.serie), id, number.left(), number.width(), ny,
                Qt::AlignHCenter);

        // The line to cut along.
        const qreal cut = y + h + mm(2);
        for (qreal x = m_left; x < m_left + m_width; x += mm(3))
            Canvas::line(page, QPointF(x, cut), QPointF(std::min(x + mm(1.8), m_left + m_width), cut));
        return y + h + mm(4);
    }

    // --- issuer, DANFE, key, protocol: on every sheet -----------------------

    qreal header(Page &page, qreal y, int sheet, int sheets)
    {
        const qreal h = mm(36), issuerW = mm(70), danfeW = mm(40);
        const qreal keyW = m_width - issuerW - danfeW;
        const qreal pad = mm(PadMm);

        // The issuer.
        const QRectF issuer(m_left, y, issuerW, h);
        Canvas::frame(page, issuer);
        m_c.put(page, QStringLiteral("IDENTIFICAÇÃO DO EMITENTE"), m_c.style(CaptionPt), issuer.left() + pad,
                issuer.width() - 2 * pad, issuer.top() + mm(0.3));
        {
            const qreal inner = issuer.width() - 2 * mm(1.5);
            int nameStyle = m_c.style(9, true);
            // Every sheet has the name again; the box never shows more than
            // a line's worth of characters a few times over.
            const QString whole = Canvas::atMost(m_nfe.emitente.nome, TextMeasure::LongestLine);
            QStringList name = m_c.wrap(whole, nameStyle, inner);
            for (qreal pt = 8; name.size() > 2 && pt >= MinimumPt; pt -= 1) {
                nameStyle = m_c.style(pt, true);
                name = m_c.wrap(whole, nameStyle, inner);
            }
            const Address &a = m_nfe.emitente.endereco;
            const int lineStyle = m_c.style(NotePt);
            QStringList address;
            address << street(a)
                    << joined({a.bairro, a.cep.isEmpty() ? QString() : QStringLiteral("CEP ") + Format::cep(a.cep)},
                              QStringLiteral(" - "))
                    << joined({a.municipio, a.uf}, QStringLiteral(" - "));
            if (!a.fone.isEmpty())
                address << QStringLiteral("Fone: ") + phone(a.fone);
            address.removeAll(QString());
            // A name longer than the box holds ends, cut, on its last line.
            const qsizetype nameLines = std::max<qsizetype>(
                1, qsizetype((issuer.height() - mm(4) - address.size() * m_c.spacing(lineStyle)) / m_c.spacing(nameStyle)));
            if (name.size() > nameLines || whole.size() < m_nfe.emitente.nome.size()) {
                name = name.mid(0, std::min(name.size(), nameLines));
                name.last() = m_c.elided(name.last() + QStringLiteral("…"), nameStyle, inner);
            }
            const qreal blockH = name.size() * m_c.spacing(nameStyle) + mm(1) + address.size() * m_c.spacing(lineStyle);
            qreal ty = issuer.top() + mm(3) + std::max(0.0, (issuer.height() - mm(3) - blockH) / 2);
            for (const QString &l : name) {
                m_c.put(page, l, nameStyle, issuer.left() + mm(1.5), inner, ty, Qt::AlignHCenter);
                ty += m_c.spacing(nameStyle);
            }
            ty += mm(1);
            for (const QString &l : address) {
                const auto [s, text] = m_c.fit(l, NotePt, false, inner);
                m_c.put(page, text, s, issuer.left() + mm(1.5), inner, ty, Qt::AlignHCenter);
                ty += m_c.spacing(lineStyle);
            }
        }

        // The DANFE box.
        const QRectF danfe(issuer.right(), y, danfeW, h);
        Canvas::frame(page, danfe);
        {
            const int big = m_c.style(DanfePt, true);
            const int sub = m_c.style(NotePt);
            const int id = m_c.style(IdentityPt, true);
            qreal ty = danfe.top() + mm(0.8);
            m_c.put(page, QStringLiteral("DANFE"), big, danfe.left(), danfe.width(), ty, Qt::AlignHCenter);
            ty += m_c.spacing(big);
            for (const QString &l :
                 m_c.wrap(QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"), sub, danfe.width() - mm(3))) {
                m_c.put(page, l, sub, danfe.left(), danfe.width(), ty, Qt::AlignHCenter);
                ty += m_c.spacing(sub);
            }
            ty += mm(0.8);
            const qreal entryTop = ty;
            m_c.put(page, QStringLiteral("0 - ENTRADA"), sub, danfe.left() + mm(3), danfe.width(), ty);
            ty += m_c.spacing(sub);
            m_c.put(page, QStringLiteral("1 - SAÍDA"), sub, danfe.left() + mm(3), danfe.width(), ty);
            ty += m_c.spacing(sub);
            const qreal boxSide = mm(6);
            const QRectF digit(danfe.right() - mm(3) - boxSide, (entryTop + ty) / 2 - boxSide / 2, boxSide, boxSide);
            Canvas::frame(page, digit);
            m_c.put(page, m_nfe.tipo, id, digit.left(), digit.width(), digit.center().y() - m_c.height(id) / 2,
                    Qt::AlignHCenter);
            ty += mm(0.8);
            for (const QString &l : {QStringLiteral("Nº ") + noteNumber(m_nfe.numero),
                                     QStringLiteral("SÉRIE ") + seriesNumber(m_nfe.serie),
                                     QStringLiteral("FOLHA %1/%2").arg(sheet).arg(sheets)}) {
                m_c.put(page, l, id, danfe.left(), danfe.width(), ty, Qt::AlignHCenter);
                ty += m_c.spacing(id);
            }
        }

        // The access key: barcode, digits, where to check it.
        const qreal keyLeft = danfe.right();
        const QRectF bars(keyLeft, y, keyW, mm(14));
        Canvas::frame(page, bars);
        if (!m_nfe.chave.isEmpty()) {
            // Set C takes digits only; a key with the letters of an
            // alphanumeric CNPJ mixes in set B.
            static const QRegularExpression digits(QStringLiteral("^(?:[0-9]{2})+$"));
            if (m_key.width == 0)
                m_key = digits.match(m_nfe.chave).hasMatch() ? Barcode::code128c(m_nfe.chave)
                                                             : Barcode::code128(m_nfe.chave);
            const Barcode::Symbol &symbol = m_key;
            const qreal module = std::min(mm(ModuleMm), (bars.width() - mm(6)) / symbol.width);
            const qreal barsW = module * symbol.width;
            Barcode::draw(page, symbol,
                          QRectF(bars.left() + (bars.width() - barsW) / 2, bars.top() + mm(1.5), barsW,
                                 bars.height() - mm(3)));
        }
        const QRectF key(keyLeft, bars.bottom(), keyW, mm(8));
        Canvas::frame(page, key);
        m_c.put(page, QStringLiteral("CHAVE DE ACESSO"), m_c.style(CaptionPt), key.left() + pad, key.width(),
                key.top() + mm(0.3));
        {
            const auto [s, text] = m_c.fit(Format::keyGroups(m_nfe.chave), 8, true, key.width() - 2 * pad);
            m_c.put(page, text, s, key.left(), key.width(), key.bottom() - mm(0.6) - m_c.height(s), Qt::AlignHCenter);
        }
        const QRectF check(keyLeft, key.bottom(), keyW, y + h - key.bottom());
        Canvas::frame(page, check);
        {
            const int s = m_c.style(NotePt);
            const QStringList lines = m_c.wrap(QStringLiteral("Consulta de autenticidade no portal nacional da NF-e "
                                                              "www.nfe.fazenda.gov.br/portal ou no site da Sefaz "
                                                              "Autorizadora"),
                                               s, check.width() - 2 * mm(2));
            qreal ty = check.top() + (check.height() - lines.size() * m_c.spacing(s)) / 2;
            for (const QString &l : lines) {
                m_c.put(page, l, s, check.left(), check.width(), ty, Qt::AlignHCenter);
                ty += m_c.spacing(s);
            }
        }
        y += h;

        const Protocol &p = m_nfe.protocolo;
        QString protocol;
        if (p.present)
            protocol = joined({p.numero, Format::dateTime(p.recebimento)}, QStringLiteral(" - "));
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("NATUREZA DA OPERAÇÃO"), m_nfe.naturezaOperacao, (issuerW + danfeW) / mm(1)},
                      {QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO"), protocol, 0, Qt::AlignHCenter}});
        y += mm(RowMm);
        const qreal third = m_width / 3 / mm(1);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("INSCRIÇÃO ESTADUAL"), m_nfe.emitente.ie, third},
                      {QStringLiteral("INSC. ESTADUAL DO SUBST. TRIB."), m_nfe.emitente.iest, third},
                      {QStringLiteral("CNPJ"), document(m_nfe.emitente), 0}});
        y += mm(RowMm);
        // What the marks across the page say, in words that can be read
        // out of the file too.
        QStringList warnings;
        if (m_options.cancelada)
            warnings << QStringLiteral("NF-e CANCELADA");
        if (m_nfe.homologacao())
            warnings << QStringLiteral("NF-e EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");
        if (const QString other = protocolKeyDiffering(m_nfe); !other.isEmpty())
            warnings << QStringLiteral("Chave do protocolo (%1) difere da chave do documento").arg(other);
        if (m_invalidValues)
            warnings << invalidValuesWarning();
        if (!m_overlong.isEmpty())
            warnings << m_overlong;
        if (!m_nfe.layout.isEmpty())
            warnings << m_nfe.layout;
        if (!warnings.isEmpty()) {
            const int s = m_c.style(8, true);
            const QRectF strip(m_left, y, m_width, warnings.size() * m_c.spacing(s) + mm(1.2));
            Canvas::frame(page, strip);
            qreal ty = strip.top() + mm(0.6);
            for (const QString &w : warnings) {
                const auto [fs, text] = m_c.fit(w, 8, true, strip.width() - 2 * pad);
                m_c.put(page, text, fs, strip.left(), strip.width(), ty + m_c.height(s) - m_c.height(fs),
                        Qt::AlignHCenter);
                ty += m_c.spacing(s);
            }
            y += strip.height();
        }
        return y;
    }

    // A block's title; when the block goes on on another sheet, the strip
    // says which at its right, as the additional data do at their end.
    qreal title(Page &page, qreal y, const QString &text, int nextSheet = 0)
    {
        m_c.put(page, text, m_c.style(TitlePt, true), m_left, m_width, y + mm(0.9));
        if (nextSheet > 0)
            m_c.put(page, continues(nextSheet), m_c.style(CaptionPt), m_left, m_width, y + mm(0.9), Qt::AlignRight);
        return y + mm(TitleMm);
    }

    static QString continues(int sheet) { return QStringLiteral("(continua na folha %1)").arg(sheet); }

    // --- first sheet's blocks ----------------------------------------------

    qreal destinatario(Page &page, qreal y)
    {
        const Party &d = m_nfe.destinatario;
        const Address &a = d.endereco;
        y = title(page, y, QStringLiteral("DESTINATÁRIO / REMETENTE"));
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("NOME / RAZÃO SOCIAL"), d.nome, 0},
                      {QStringLiteral("CNPJ / CPF"), document(d), 42, Qt::AlignHCenter},
                      {QStringLiteral("DATA DA EMISSÃO"), Format::date(m_nfe.emissao), 32, Qt::AlignHCenter}});
        y += mm(RowMm);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("ENDEREÇO"), street(a), 0},
                      {QStringLiteral("BAIRRO / DISTRITO"), a.bairro, 45},
                      {QStringLiteral("CEP"), Format::cep(a.cep), 22, Qt::AlignHCenter},
                      {QStringLiteral("DATA DA SAÍDA/ENTRADA"), Format::date(m_nfe.saidaEntrada), 32,
                       Qt::AlignHCenter}});
        y += mm(RowMm);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("MUNICÍPIO"), a.municipio, 0},
                      {QStringLiteral("UF"), a.uf, 10, Qt::AlignHCenter},
                      {QStringLiteral("FONE / FAX"), phone(a.fone), 36, Qt::AlignHCenter},
                      {QStringLiteral("INSCRIÇÃO ESTADUAL"), d.ie, 40, Qt::AlignHCenter},
                      {QStringLiteral("HORA DA SAÍDA/ENTRADA"), Format::time(m_nfe.saidaEntrada), 32,
                       Qt::AlignHCenter}});
        return y + mm(RowMm);
    }

    // The invoice and the sheet's share of the duplicatas; on a later sheet
    // (`continued`) the duplicatas alone.
    qreal fatura(Page &page, qreal y, const Span &shown, bool continued)
    {
        const Fatura &f = m_nfe.fatura;
        const bool hasFatura = !continued && hasInvoice();
        if (!hasFatura && f.duplicatas.isEmpty())
            return y;
        y = title(page, y,
                  continued ? QStringLiteral("FATURA / DUPLICATAS (CONTINUAÇÃO)") : QStringLiteral("FATURA / DUPLICATAS"),
                  shown.next);
        const qreal pad = mm(PadMm);
        if (hasFatura) {
            const QRectF r(m_left, y, m_width, mm(4.5));
            Canvas::frame(page, r);
            const QString text = joined(
                {f.numero.isEmpty() ? QString() : QStringLiteral("FATURA Nº ") + f.numero,
                 f.original.isEmpty() ? QString() : QStringLiteral("VALOR ORIGINAL: R$ ") + Format::money(f.original),
                 f.desconto.isEmpty() ? QString() : QStringLiteral("DESCONTO: R$ ") + Format::money(f.desconto),
                 f.liquido.isEmpty() ? QString() : QStringLiteral("VALOR LÍQUIDO: R$ ") + Format::money(f.liquido)},
                QStringLiteral("     "));
            const auto [s, fitted] = m_c.fit(text, NotePt, false, r.width() - 2 * pad);
            m_c.put(page, fitted, s, r.left() + pad, r.width(), r.top() + (r.height() - m_c.height(s)) / 2);
            y = r.bottom();
        }
        const int label = m_c.style(CaptionPt), value = m_c.style(NotePt);
        const qreal inset = mm(1), gap = mm(1.5);
        const std::array<QString, 3> captions{QStringLiteral("Nº"), QStringLiteral("VENC."), QStringLiteral("VALOR")};
        const int perRow = m_duplicatasPerRow;
        const qreal captionW = m_duplicataCaptionW, cellW = m_width / perRow, cellH = m_duplicataH;
        for (qsizetype i = shown.from; i < shown.to; ++i) {
            const Duplicata &d = f.duplicatas.at(i);
            const qsizetype at = i - shown.from;
            const QRectF cell(m_left + (at % perRow) * cellW, y + (at / perRow) * cellH, cellW, cellH);
            Canvas::frame(page, cell);
            qreal ty = cell.top() + mm(0.6);
            const std::array<QString, 3> texts{d.numero, Format::date(d.vencimento), Format::money(d.valor)};
            const qreal room = cell.width() - 2 * inset - captionW - gap;
            for (std::size_t l = 0; l < texts.size(); ++l) {
                m_c.put(page, captions[l], label, cell.left() + inset, captionW,
                        ty + (m_c.height(value) - m_c.height(label)));
                const auto [s, fitted] = m_c.fit(texts[l], NotePt, false, room);
                m_c.put(page, fitted, s, cell.right() - inset - room, room, ty, Qt::AlignRight);
                ty += m_c.spacing(value);
            }
        }
        return y + duplicataRows(shown.to - shown.from) * cellH;
    }

    bool hasInvoice() const
    {
        const Fatura &f = m_nfe.fatura;
        return !f.numero.isEmpty() || !f.original.isEmpty() || !f.liquido.isEmpty();
    }

    qsizetype duplicataRows(qsizetype count) const { return (count + m_duplicatasPerRow - 1) / m_duplicatasPerRow; }

    // The duplicatas in cells of one width, as many rows as needed: each
    // holds its captions and values clear of its frame, a value up to
    // R$ 9.999.999,99 in the block's size.
    void prepareDuplicatas()
    {
        const int label = m_c.style(CaptionPt), value = m_c.style(NotePt);
        const qreal inset = mm(1), gap = mm(1.5);
        m_duplicataCaptionW = 0;
        for (const QString &c : {QStringLiteral("Nº"), QStringLiteral("VENC."), QStringLiteral("VALOR")})
            m_duplicataCaptionW = std::max(m_duplicataCaptionW, m_c.width(c, label));
        const qreal valueW = std::max(m_c.width(Format::money(QStringLiteral("9999999.99")), value),
                                      m_c.width(QStringLiteral("00/00/0000"), value));
        m_duplicatasPerRow = std::max(1, int(m_width / (2 * inset + m_duplicataCaptionW + gap + valueW)));
        m_duplicataH = 2 * mm(0.6) + 2 * m_c.spacing(value) + m_c.height(value);
    }

    qreal imposto(Page &page, qreal y)
    {
        const Totals &t = m_nfe.totais;
        const auto money = [](const QString &v) { return Format::money(v.isEmpty() ? QStringLiteral("0") : v); };
        const Qt::Alignment r = Qt::AlignRight;
        y = title(page, y, QStringLiteral("CÁLCULO DO IMPOSTO"));
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("BASE DE CÁLCULO DO ICMS"), money(t.baseIcms), 0, r},
                      {QStringLiteral("VALOR DO ICMS"), money(t.icms), 0, r},
                      {QStringLiteral("BASE DE CÁLC. ICMS S.T."), money(t.baseIcmsSt), 0, r},
                      {QStringLiteral("VALOR DO ICMS SUBST."), money(t.icmsSt), 0, r},
                      {QStringLiteral("V. IMP. IMPORTAÇÃO"), money(t.ii), 0, r},
                      {QStringLiteral("VALOR TOTAL DOS PRODUTOS"), money(t.produtos), 0, r}});
        y += mm(RowMm);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("VALOR DO FRETE"), money(t.frete), 0, r},
                      {QStringLiteral("VALOR DO SEGURO"), money(t.seguro), 0, r},
                      {QStringLiteral("DESCONTO"), money(t.desconto), 0, r},
                      {QStringLiteral("OUTRAS DESPESAS"), money(t.outras), 0, r},
                      {QStringLiteral("VALOR TOTAL DO IPI"), money(t.ipi), 0, r},
                      {QStringLiteral("VALOR TOTAL DA NOTA"), money(t.nota), 0, r}});
        y += mm(RowMm);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("V. ICMS UF REMET."), money(t.icmsUfRemetente), 0, r},
                      {QStringLiteral("V. ICMS UF DEST."), money(t.icmsUfDestino), 0, r},
                      {QStringLiteral("VALOR DO FCP"), money(t.fcp), 0, r},
                      {QStringLiteral("V. FCP SUBST."), money(t.fcpSt), 0, r},
                      {QStringLiteral("V. ICMS DESONERADO"), money(t.icmsDesonerado), 0, r},
                      {QStringLiteral("VALOR DO PIS"), money(t.pis), 0, r},
                      {QStringLiteral("VALOR DA COFINS"), money(t.cofins), 0, r},
                      {QStringLiteral("V. TOT. TRIB."), money(t.tributos), 0, r}});
        y += mm(RowMm);
        if (t.hasIbsCbs) {
            QList<Field> reform{{QStringLiteral("BASE DE CÁLCULO DO IBS/CBS"), money(t.baseIbsCbs), 0, r},
                                {QStringLiteral("VALOR DO IBS UF"), money(t.ibsUf), 0, r},
                                {QStringLiteral("VALOR DO IBS MUNICIPAL"), money(t.ibsMun), 0, r},
                                {QStringLiteral("VALOR TOTAL DO IBS"), money(t.ibs), 0, r},
                                {QStringLiteral("VALOR TOTAL DA CBS"), money(t.cbs), 0, r}};
            if (!t.notaComIbsCbs.isEmpty())
                reform.append({QStringLiteral("VALOR TOTAL DA NOTA COM IBS/CBS"), money(t.notaComIbsCbs), 0, r});
            m_c.fieldRow(page, m_left, m_width, y, reform);
            y += mm(RowMm);
        }
        return y;
    }

    qreal transporte(Page &page, qreal y, const Span &shown)
    {
        const Transport &t = m_nfe.transporte;
        const Qt::Alignment c = Qt::AlignHCenter;
        y = title(page, y, QStringLiteral("TRANSPORTADOR / VOLUMES TRANSPORTADOS"), shown.next);
        const QString doc = !t.cnpj.isEmpty() ? Format::cnpjCpf(t.cnpj) : Format::cnpjCpf(t.cpf);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("NOME / RAZÃO SOCIAL"), t.nome, 0},
                      {QStringLiteral("FRETE POR CONTA"), Format::freightModality(t.modalidade), 45},
                      {QStringLiteral("CÓDIGO ANTT"), t.rntc, 20, c},
                      {QStringLiteral("PLACA DO VEÍCULO"), t.placa, 24, c},
                      {QStringLiteral("UF"), t.placaUf, 8, c},
                      {QStringLiteral("CNPJ / CPF"), doc, 34, c}});
        y += mm(RowMm);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("ENDEREÇO"), t.endereco, 0},
                      {QStringLiteral("MUNICÍPIO"), t.municipio, 56},
                      {QStringLiteral("UF"), t.uf, 8, c},
                      {QStringLiteral("INSCRIÇÃO ESTADUAL"), t.ie, 34, c}});
        y += mm(RowMm);
        return volumes(page, y, shown, false);
    }

    // The sheet's share of the volumes, a row each; on the first sheet one
    // row at least, empty when the note has none, and on a later sheet
    // (`continued`) under a title of their own.
    qreal volumes(Page &page, qreal y, const Span &shown, bool continued)
    {
        const Qt::Alignment r = Qt::AlignRight;
        if (continued)
            y = title(page, y, QStringLiteral("TRANSPORTADOR / VOLUMES TRANSPORTADOS (CONTINUAÇÃO)"), shown.next);
        const QList<Volume> &all = m_nfe.transporte.volumes;
        const Volume none;
        for (qsizetype i = shown.from; i < std::max(shown.to, shown.from + 1); ++i) {
            const Volume &v = i < all.size() ? all.at(i) : none;
            m_c.fieldRow(page, m_left, m_width, y,
                         {{QStringLiteral("QUANTIDADE"), Format::decimal(v.quantidade), 26, r},
                          {QStringLiteral("ESPÉCIE"), v.especie, 0},
                          {QStringLiteral("MARCA"), v.marca, 0},
                          {QStringLiteral("NUMERAÇÃO"), v.numeracao, 0},
                          {QStringLiteral("PESO BRUTO"), Format::decimal(v.pesoBruto), 30, r},
                          {QStringLiteral("PESO LÍQUIDO"), Format::decimal(v.pesoLiquido), 30, r}});
            y += mm(RowMm);
        }
        return y;
    }

    qreal issqn(Page &page, qreal y)
    {
        const Issqn &s = m_nfe.issqn;
        if (!s.present)
            return y;
        const Qt::Alignment r = Qt::AlignRight;
        y = title(page, y, QStringLiteral("CÁLCULO DO ISSQN"));
        const qreal quarter = m_width / 4 / mm(1);
        m_c.fieldRow(page, m_left, m_width, y,
                     {{QStringLiteral("INSCRIÇÃO MUNICIPAL"), m_nfe.emitente.im, quarter},
                      {QStringLiteral("VALOR TOTAL DOS SERVIÇOS"), Format::money(s.servicos), quarter, r},
                      {QStringLiteral("BASE DE CÁLCULO DO ISSQN"), Format::money(s.base), quarter, r},
                      {QStringLiteral("VALOR DO ISSQN"), Format::money(s.iss), 0, r}});
        return y + mm(RowMm);
    }

    // --- dados adicionais -----------------------------------------------------

    qreal notesBoxHeight(const Notes &n)
    {
        const qsizetype lines = std::max(n.complementares.size(), n.fisco.size());
        return mm(3) + lines * m_c.spacing(m_noteStyle) + mm(0.8);
    }

    // The first sheet's additional data keep one height whatever their
    // length, so that a long text never crowds the products out; what
    // does not fit goes on after the products.
    static constexpr qreal FirstNotesMm = 25;

    int firstNotesLines() { return std::max(2, int((mm(FirstNotesMm) - mm(3.8)) / m_c.spacing(m_noteStyle))); }

    // At the first sheet's foot: the ISSQN when present and the additional
    // data.
    qreal footHeight()
    {
        const qreal issqnH = m_nfe.issqn.present ? mm(TitleMm + RowMm) : 0;
        return issqnH + mm(TitleMm) + mm(FirstNotesMm);
    }

    qreal notes(Page &page, qreal y, const Notes &n, bool continued)
    {
        y = title(page, y, continued ? QStringLiteral("DADOS ADICIONAIS (CONTINUAÇÃO)") : QStringLiteral("DADOS ADICIONAIS"));
        const qreal h = continued ? notesBoxHeight(n) : mm(FirstNotesMm);
        const qreal pad = mm(PadMm);
        const int caption = m_c.style(CaptionPt);
        const auto column = [&](const QRectF &r, const QString &name, const QStringList &lines) {
            Canvas::frame(page, r);
            m_c.put(page, name, caption, r.left() + pad, r.width(), r.top() + mm(0.3));
            qreal ty = r.top() + mm(3);
            for (const QString &l : lines) {
                m_c.put(page, l, m_noteStyle, r.left() + pad, r.width(), ty);
                ty += m_c.spacing(m_noteStyle);
            }
        };
        column(QRectF(m_left, y, m_notesWidth, h), QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), n.complementares);
        column(QRectF(m_left + m_notesWidth, y, m_width - m_notesWidth, h), QStringLiteral("RESERVADO AO FISCO"),
               n.fisco);
        return y + h;
    }

    // --- products -------------------------------------------------------------

    void prepareColumns()
    {
        bool csosn = false;
        for (const Item &i : m_nfe.itens)
            csosn = csosn || i.cst.size() == 4;
        m_columns[Codigo] = {QStringLiteral("CÓDIGO PRODUTO"), 0, Qt::AlignLeft};
        m_columns[Descricao] = {QStringLiteral("DESCRIÇÃO DO PRODUTO / SERVIÇO"), 0, Qt::AlignLeft};
        m_columns[Ncm] = {QStringLiteral("NCM/SH"), 0, Qt::AlignHCenter};
        m_columns[Cst] = {csosn ? QStringLiteral("O/CSOSN") : QStringLiteral("O/CST"), 0, Qt::AlignHCenter};
        m_columns[Cfop] = {QStringLiteral("CFOP"), 0, Qt::AlignHCenter};
        m_columns[Unidade] = {QStringLiteral("UN"), 0, Qt::AlignHCenter};
        m_columns[Quantidade] = {QStringLiteral("QUANT"), 0, Qt::AlignRight};
        m_columns[ValorUnitario] = {QStringLiteral("VALOR UNIT"), 0, Qt::AlignRight};
        m_columns[ValorTotal] = {QStringLiteral("VALOR TOTAL"), 0, Qt::AlignRight};
        m_columns[BaseIcms] = {QStringLiteral("B.CÁLC ICMS"), 0, Qt::AlignRight};
        m_columns[ValorIcms] = {QStringLiteral("VALOR ICMS"), 0, Qt::AlignRight};
        m_columns[ValorIpi] = {QStringLiteral("VALOR IPI"), 0, Qt::AlignRight};
        m_columns[AliquotaIcms] = {QStringLiteral("ALÍQ. ICMS"), 0, Qt::AlignRight};
        m_columns[AliquotaIpi] = {QStringLiteral("ALÍQ. IPI"), 0, Qt::AlignRight};

        // Each column as wide as its longest value or its caption's longest
        // word; the code within limits, the description takes the rest.
        m_values.resize(m_nfe.itens.size());
        const qreal pad = 2 * mm(PadMm);
        std::array<qreal, ColumnCount> widest{};
        for (int c = 0; c < ColumnCount; ++c)
            for (const QString &word : m_columns[c].caption.split(u' '))
                widest[c] = std::max(widest[c], m_c.width(word, m_columnStyle));
        for (qsizetype n = 0; n < m_nfe.itens.size(); ++n) {
            const Item &i = m_nfe.itens.at(n);
            Values &v = m_values[n];
            v.text[Ncm] = i.ncm;
            v.text[Cst] = i.cst;
            v.text[Cfop] = i.cfop;
            v.text[Unidade] = i.unidade;
            v.text[Quantidade] = Format::quantity(i.quantidade);
            v.text[ValorUnitario] = Format::unitValue(i.valorUnitario);
            v.text[ValorTotal] = Format::money(i.valorTotal);
            v.text[BaseIcms] = Format::money(i.baseIcms);
            v.text[ValorIcms] = Format::money(i.valorIcms);
            v.text[ValorIpi] = Format::money(i.valorIpi);
            v.text[AliquotaIcms] = Format::money(i.aliquotaIcms);
            v.text[AliquotaIpi] = Format::money(i.aliquotaIpi);
            for (int c = Ncm; c < ColumnCount; ++c) {
                v.width[c] = m_c.width(v.text[c], m_itemStyle);
                widest[c] = std::max(widest[c], v.width[c]);
            }
            widest[Codigo] = std::max(widest[Codigo], m_c.width(i.codigo, m_itemStyle));
        }
        qreal used = 0;
        for (int c = Ncm; c < ColumnCount; ++c) {
            m_columns[c].width = widest[c] + pad;
            used += m_columns[c].width;
        }
        m_columns[Codigo].width = std::clamp(widest[Codigo] + pad, mm(14), mm(24));
        used += m_columns[Codigo].width;
        m_columns[Descricao].width = std::max(mm(30), m_width - used);
        // Values so wide that the description would be squeezed out give
        // up their share evenly.
        if (used + m_columns[Descricao].width > m_width) {
            const qreal scale = (m_width - m_columns[Descricao].width) / used;
            for (int c = 0; c < ColumnCount; ++c)
                if (c != Descricao)
                    m_columns[c].width *= scale;
        }
        m_columnHeaderH = 2 * m_c.spacing(m_columnStyle) + mm(1);
    }

    void prepareRows()
    {
        const qreal pad = 2 * mm(PadMm);
        m_rows.reserve(m_nfe.itens.size());
        for (qsizetype n = 0; n < m_nfe.itens.size(); ++n) {
            const Item &i = m_nfe.itens.at(n);
            Row row;
            row.item = int(n);
            row.description = m_c.wrap(i.descricao, m_itemStyle, m_columns[Descricao].width - pad);
            if (!i.informacoes.isEmpty())
                row.description += m_c.wrap(i.informacoes, m_itemStyle, m_columns[Descricao].width - pad);
            row.code = m_c.wrap(i.codigo, m_itemStyle, m_columns[Codigo].width - pad);
            row.height = rowHeight(lineCount(row));
            m_rows.push_back(std::move(row));
        }
    }

    static int lineCount(const Row &row)
    {
        return int(std::max<qsizetype>({1, row.description.size(), row.code.size()}));
    }

    qreal rowHeight(int lines) { return lines * m_c.spacing(m_itemStyle) + mm(0.8); }

    // Takes the rows from `row` on that fit the height, and returns the
    // height they take. A row too tall to move whole (a quarter of a later
    // sheet or more) is cut where the room ends and goes on below the
    // next header.
    qreal fill(qsizetype &row, qreal room)
    {
        const qreal lineH = m_c.spacing(m_itemStyle);
        const int tall = std::max(4, int(continuationRoom() / lineH / 4));
        qreal used = 0;
        while (row < qsizetype(m_rows.size())) {
            Row &r = m_rows[row];
            if (used + r.height <= room) {
                used += r.height;
                ++row;
                continue;
            }
            const int lines = lineCount(r);
            const int fits = int((room - used - mm(0.8)) / lineH);
            if ((lines >= tall || used == 0) && fits >= 1 && fits < lines) {
                // The rest goes at once in the pieces the later sheets,
                // empty when they start, take whole: cutting off one
                // sheet's worth at a time copied the rest for every sheet.
                const int perSheet = std::max(1, int((continuationRoom() - mm(0.8)) / lineH));
                std::vector<Row> rest;
                for (qsizetype from = fits; from < lines; from += perSheet) {
                    Row piece;
                    piece.item = r.item;
                    piece.first = false;
                    piece.code = r.code.mid(from, perSheet);
                    piece.description = r.description.mid(from, perSheet);
                    piece.height = rowHeight(lineCount(piece));
                    rest.push_back(std::move(piece));
                }
                r.code = r.code.mid(0, fits);
                r.description = r.description.mid(0, fits);
                r.height = rowHeight(fits);
                used += r.height;
                m_rows.insert(m_rows.begin() + row + 1, std::make_move_iterator(rest.begin()),
                              std::make_move_iterator(rest.end()));
                ++row;
            }
            break;
        }
        return used;
    }

    // The table's room on a later sheet.
    qreal continuationRoom() { return m_bottom - continuationTableTop() - mm(TitleMm) - m_columnHeaderH; }

    // Where the blocks after the header begin on a later sheet.
    qreal continuationTableTop()
    {
        if (m_headerH < 0) {
            Page scratch;
            m_headerH = header(scratch, 0, 1, 1);
        }
        return m_top + m_headerH;
    }

    qreal firstSheetTableTop(const Sheet &first)
    {
        Page scratch;
        qreal y = canhoto(scratch, m_top);
        y = header(scratch, y, 1, 1);
        y = destinatario(scratch, y);
        y = fatura(scratch, y, first.duplicatas, false);
        y = imposto(scratch, y);
        return transporte(scratch, y, first.volumes);
    }

    // The first sheet holds up to three rows of duplicatas and four
    // volumes, all that an ordinary note has, and fewer when they would
    // leave its products less than a few lines; the rest open the next
    // sheets. MOC 7.0, leiaute 4.00: cobr/dup occurs up to 120 times and
    // transp/vol up to 5000, more than any sheet holds.
    static constexpr int FirstDuplicataRows = 3;
    static constexpr int FirstVolumes = 4;

    // The room for the first sheet's products, once its share of the
    // duplicatas and volumes is set in `first`.
    qreal firstSheetRoom(Sheet &first)
    {
        const qreal chrome = mm(TitleMm) + m_columnHeaderH;
        const qsizetype duplicatas = m_nfe.fatura.duplicatas.size(), volumes = m_nfe.transporte.volumes.size();
        first.duplicatas.to = std::min<qsizetype>(duplicatas, FirstDuplicataRows * m_duplicatasPerRow);
        first.volumes.to = std::min<qsizetype>(volumes, FirstVolumes);
        const qreal least = rowHeight(4);
        qreal room = m_bottom - footHeight() - firstSheetTableTop(first) - chrome;
        // Only a sheet crowded by what continues anyway gives up rows.
        while (room < least && (first.volumes.to < volumes || first.duplicatas.to < duplicatas)) {
            if (first.volumes.to > 1)
                first.volumes.to -= 1;
            else if (duplicataRows(first.duplicatas.to) > 1)
                first.duplicatas.to = (duplicataRows(first.duplicatas.to) - 1) * m_duplicatasPerRow;
            else
                break;
            room = m_bottom - footHeight() - firstSheetTableTop(first) - chrome;
        }
        return room;
    }

    // Which rows and which lines of the additional data each sheet takes.
    std::vector<Sheet> plan()
    {
        const qreal chrome = mm(TitleMm) + m_columnHeaderH;
        const qreal complementaresW = m_notesWidth - 2 * mm(PadMm);
        const qreal fiscoW = m_width - m_notesWidth - 2 * mm(PadMm);
        const QStringList complementares = m_c.wrap(m_nfe.informacoesComplementares, m_noteStyle, complementaresW);
        const QStringList fisco = m_c.wrap(m_nfe.informacoesFisco, m_noteStyle, fiscoW);
        // The first line of each column not yet on a sheet: a column is
        // read once, however many sheets it takes.
        qsizetype complementaresAt = 0, fiscoAt = 0;
        const auto done = [&] { return complementaresAt >= complementares.size() && fiscoAt >= fisco.size(); };
        const qreal lineH = m_c.spacing(m_noteStyle);
        // Up to `lines` lines of a column (two at least); a text that goes
        // on says on which sheet, on its last line when there is room
        // beside it, else on a line of its own.
        const auto takeColumn = [&](const QStringList &from, qsizetype &at, int lines, int nextSheet, qreal columnW) {
            const qsizetype left = from.size() - at;
            if (left <= lines) {
                const QStringList shown = from.mid(at);
                at = from.size();
                return shown;
            }
            const QString mark = QStringLiteral("(continua na folha %1)").arg(nextSheet);
            const QString beside = from.at(at + lines - 1) + u' ' + mark;
            const int kept = m_c.width(beside, m_noteStyle) <= columnW ? lines : lines - 1;
            QStringList shown = from.mid(at, kept);
            if (kept == lines)
                shown.last() = beside;
            else
                shown << mark;
            at += kept;
            return shown;
        };
        const auto takeNotes = [&](Notes &notes, int lines, int nextSheet) {
            notes.complementares = takeColumn(complementares, complementaresAt, lines, nextSheet, complementaresW);
            notes.fisco = takeColumn(fisco, fiscoAt, lines, nextSheet, fiscoW);
        };

        std::vector<Sheet> sheets;
        qsizetype row = 0;
        Sheet first;
        fill(row, firstSheetRoom(first));
        first.rowTo = row;
        sheets.push_back(std::move(first));

        // The duplicatas and volumes the first sheet leaves open the next
        // sheets, in the order of the first, and the products follow them.
        const qsizetype duplicatas = m_nfe.fatura.duplicatas.size(), volumes = m_nfe.transporte.volumes.size();
        qsizetype duplicataAt = sheets.front().duplicatas.to, volumeAt = sheets.front().volumes.to;
        const qreal top = continuationTableTop();
        qreal free = 0;
        while (row < qsizetype(m_rows.size()) || duplicataAt < duplicatas || volumeAt < volumes) {
            Sheet sheet;
            qreal y = top;
            if (duplicataAt < duplicatas) {
                const qsizetype fit = std::max<qsizetype>(1, qsizetype((m_bottom - y - mm(TitleMm)) / m_duplicataH));
                sheet.duplicatas.from = duplicataAt;
                duplicataAt = sheet.duplicatas.to = std::min(duplicatas, duplicataAt + fit * m_duplicatasPerRow);
                y += mm(TitleMm) + duplicataRows(sheet.duplicatas.to - sheet.duplicatas.from) * m_duplicataH;
            }
            if (volumeAt < volumes && m_bottom - y >= mm(TitleMm) + mm(RowMm)) {
                const qsizetype fit = qsizetype((m_bottom - y - mm(TitleMm)) / mm(RowMm));
                sheet.volumes.from = volumeAt;
                volumeAt = sheet.volumes.to = std::min(volumes, volumeAt + fit);
                y += mm(TitleMm) + (sheet.volumes.to - sheet.volumes.from) * mm(RowMm);
            }
            sheet.tableTop = y;
            sheet.rowFrom = row;
            free = m_bottom - y;
            if (duplicataAt >= duplicatas && volumeAt >= volumes && row < qsizetype(m_rows.size())) {
                const qreal room = m_bottom - y - chrome;
                const qreal used = fill(row, room);
                if (row > sheet.rowFrom)
                    free = room - used;
            }
            sheet.rowTo = row;
            sheets.push_back(std::move(sheet));
        }
        // Each run of duplicatas or volumes that goes on names the sheet of
        // the next, read from the last sheet back.
        int nextDuplicatas = 0, nextVolumes = 0;
        for (int i = int(sheets.size()) - 1; i >= 0; --i) {
            Sheet &sheet = sheets[std::size_t(i)];
            if (!sheet.duplicatas.empty()) {
                sheet.duplicatas.next = nextDuplicatas;
                nextDuplicatas = i + 1;
            }
            if (!sheet.volumes.empty()) {
                sheet.volumes.next = nextVolumes;
                nextVolumes = i + 1;
            }
        }
        // What the first sheet's box cannot hold follows the products:
        // under the last sheet's when a few lines fit there, else on the
        // sheets after it.
        const qreal chromeNotes = mm(TitleMm) + mm(3.8);
        const int underProducts = sheets.size() > 1 ? int((free - chromeNotes) / lineH) : 0;
        const int count = int(sheets.size());
        takeNotes(sheets.front().notes, firstNotesLines(), underProducts >= 3 ? count : count + 1);
        if (done())
            return sheets;
        if (underProducts >= 3) {
            Sheet &last = sheets.back();
            takeNotes(last.notes, underProducts, count + 1);
            // Under a sheet's products the table reaches down to the
            // notes; on one of duplicatas or volumes alone they follow.
            last.notesTop = last.rowTo > last.rowFrom ? m_bottom - mm(TitleMm) - notesBoxHeight(last.notes)
                                                      : last.tableTop;
        }
        const int perSheet = std::max(3, int((m_bottom - top - chromeNotes) / lineH));
        while (!done()) {
            Sheet sheet;
            sheet.rowFrom = sheet.rowTo = row;
            takeNotes(sheet.notes, perSheet, int(sheets.size()) + 2);
            sheet.notesTop = top;
            sheets.push_back(std::move(sheet));
        }
        return sheets;
    }

    void table(Page &page, qreal y, qreal bottom, const Sheet &sheet)
    {
        y = title(page, y, QStringLiteral("DADOS DOS PRODUTOS / SERVIÇOS"));
        const qreal pad = mm(PadMm);
        const QRectF frame(m_left, y, m_width, bottom - y);
        Canvas::frame(page, frame);
        Canvas::line(page, QPointF(frame.left(), y + m_columnHeaderH), QPointF(frame.right(), y + m_columnHeaderH));
        std::array<qreal, ColumnCount> left{};
        qreal x = m_left;
        for (int c = 0; c < ColumnCount; ++c) {
            left[c] = x;
            if (c > 0)
                Canvas::line(page, QPointF(x, frame.top()), QPointF(x, frame.bottom()));
            const QStringList caption = m_c.wrap(m_columns[c].caption, m_columnStyle, m_columns[c].width - 2 * pad);
            qreal ty = y + (m_columnHeaderH - caption.size() * m_c.spacing(m_columnStyle)) / 2;
            for (const QString &l : caption) {
                m_c.put(page, l, m_columnStyle, x + pad, m_columns[c].width - 2 * pad, ty, Qt::AlignHCenter);
                ty += m_c.spacing(m_columnStyle);
            }
            x += m_columns[c].width;
        }

        const qreal lineH = m_c.spacing(m_itemStyle);
        y += m_columnHeaderH;
        for (qsizetype r = sheet.rowFrom; r < sheet.rowTo; ++r) {
            const Row &row = m_rows[r];
            const qreal top = y + mm(0.4);
            const auto lines = [&](int c, const QStringList &texts) {
                qreal ty = top;
                for (const QString &l : texts) {
                    m_c.put(page, l, m_itemStyle, left[c] + pad, m_columns[c].width - 2 * pad, ty);
                    ty += lineH;
                }
            };
            lines(Codigo, row.code);
            lines(Descricao, row.description);
            if (row.first) {
                const Values &v = m_values[row.item];
                for (int c = Ncm; c < ColumnCount; ++c)
                    m_c.put(page, v.text[c], m_itemStyle, left[c] + pad, m_columns[c].width - 2 * pad, top,
                            m_columns[c].alignment, v.width[c]);
            }
            y += row.height;
            if (r + 1 < sheet.rowTo && m_rows[r + 1].first)
                Canvas::line(page, QPointF(frame.left(), y), QPointF(frame.right(), y), kSeparator);
        }
    }

    struct ColumnSpec
    {
        QString caption;
        qreal width = 0;
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    struct Values
    {
        std::array<QString, ColumnCount> text;
        std::array<qreal, ColumnCount> width{};
    };

    const NfeDocument &m_nfe;
    const Options &m_options;
    Document &m_doc;
    Canvas m_c;
    const qreal m_left, m_width, m_top, m_bottom;
    int m_itemStyle = 0, m_columnStyle = 0, m_noteStyle = 0;
    qreal m_notesWidth = 0;
    qreal m_columnHeaderH = 0;
    qreal m_headerH = -1;
    int m_duplicatasPerRow = 1;
    qreal m_duplicataCaptionW = 0, m_duplicataH = 0;
    std::array<ColumnSpec, ColumnCount> m_columns;
    std::vector<Values> m_values;
    std::vector<Row> m_rows;
    Barcode::Symbol m_key;
    // Each sheet's header has the warnings; the items are looked over once.
    const bool m_invalidValues = hasInvalidValues(m_nfe);
    const QString m_overlong = overlongTextsWarning(m_nfe);
};

} // namespace

Document nfePages(const NfeDocument &nfe, const Options &options)
{
    Document doc;
    doc.title = QStringLiteral("DANFE NF-e %1").arg(noteNumber(nfe.numero));
    doc.paperMm = QSizeF(PaperWidthMm, PaperHeightMm);
    doc.paperPixels = QSizeF(mm(PaperWidthMm), mm(PaperHeightMm));
    doc.margins = QMarginsF(mm(MarginMm), mm(MarginMm), mm(MarginMm), mm(MarginMm));
    NfeLayout(nfe, options, doc).build();
    return doc;
}

} // namespace Danfe
