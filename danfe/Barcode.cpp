#include "Barcode.h"

#include "Failure.h"

#include <QHash>

#include <zint.h>

#include <memory>

namespace Barcode {

namespace {

struct ZintDeleter
{
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

// libzint keeps each row of modules as bits, the first module in the
// lowest bit of the first byte.
bool dark(const zint_symbol &symbol, int row, int column)
{
    return (symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

Symbol encode(const zint_symbol &encoded)
{
    Symbol out;
    out.width = encoded.width;
    out.height = encoded.rows;
    // Runs of dark modules in a row, and a run joined with the same run of
    // the rows below it: a QR code comes out at a fraction of its modules.
    QHash<quint64, qsizetype> open, next;
    for (int row = 0; row < encoded.rows; ++row) {
        next.clear();
        int column = 0;
        while (column < encoded.width) {
            if (!dark(encoded, row, column)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < encoded.width && dark(encoded, row, column))
                ++column;
            const quint64 key = (quint64(start) << 32) | quint64(column - start);
            const auto above = open.constFind(key);
            if (above != open.constEnd()) {
                out.bars[*above].setHeight(out.bars[*above].height() + 1);
                next.insert(key, *above);
            } else {
                out.bars.append(QRect(start, row, column - start, 1));
                next.insert(key, out.bars.size() - 1);
            }
        }
        open.swap(next);
    }
    return out;
}

using Zint = std::unique_ptr<zint_symbol, ZintDeleter>;

Zint create(int symbology)
{
    Zint symbol(ZBarcode_Create());
    if (!symbol)
        throw Failure(QStringLiteral("Sem memória para gerar o código de barras."));
    symbol->symbology = symbology;
    return symbol;
}

void run(zint_symbol &symbol, const QByteArray &data, const QString &what)
{
    const int result =
        ZBarcode_Encode(&symbol, reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
    if (result < ZINT_ERROR)
        return;
    // libzint's own texts are English; the person reads why in Portuguese.
    switch (result) {
    case ZINT_ERROR_TOO_LONG:
        throw Failure(QStringLiteral("Não foi possível gerar o %1: o texto tem %2 bytes, mais do que um %1 comporta.")
                          .arg(what)
                          .arg(data.size()));
    case ZINT_ERROR_INVALID_DATA:
        throw Failure(
            QStringLiteral("Não foi possível gerar o %1: o texto tem caracteres que ele não leva.").arg(what));
    case ZINT_ERROR_MEMORY:
        throw Failure(QStringLiteral("Sem memória para gerar o %1.").arg(what));
    default:
        throw Failure(
            QStringLiteral("Não foi possível gerar o %1.\rDetalhe: %2").arg(what, QString::fromUtf8(symbol.errtxt)));
    }
}

} // namespace

Symbol code128c(const QString &digits)
{
    const QString what = QStringLiteral("código de barras da chave de acesso");
    bool onlyDigits = !digits.isEmpty() && digits.size() % 2 == 0;
    for (QChar c : digits)
        onlyDigits = onlyDigits && c >= u'0' && c <= u'9';
    if (!onlyDigits)
        throw Failure(QStringLiteral("Não foi possível gerar o %1: \"%2\" não é um número de algarismos pares.")
                          .arg(what, digits));
    Zint symbol = create(BARCODE_CODE128);
    run(*symbol, digits.toLatin1(), what);
    // libzint picks the sets itself; an even run of digits must come out as
    // set C alone: start, one symbol per pair, check, stop.
    const int setCWidth = 11 * (int(digits.size()) / 2 + 2) + 13;
    if (symbol->rows != 1 || symbol->width != setCWidth)
        throw Failure(QStringLiteral("Não foi possível gerar o %1 no conjunto C.").arg(what));
    return encode(*symbol);
}

Symbol code128(const QString &text)
{
    const QString what = QStringLiteral("código de barras da chave de acesso");
    bool printable = !text.isEmpty();
    for (QChar c : text)
        printable = printable && c >= u' ' && c <= u'~';
    if (!printable)
        throw Failure(QStringLiteral("Não foi possível gerar o %1: \"%2\" tem caracteres que o CODE-128 não leva.")
                          .arg(what, text));
    Zint symbol = create(BARCODE_CODE128);
    run(*symbol, text.toLatin1(), what);
    return encode(*symbol);
}

Symbol qrCode(const QString &text)
{
    const QString what = QStringLiteral("QR Code");
    Zint symbol = create(BARCODE_QRCODE);
    symbol->option_1 = 2; // level M
    const QByteArray utf8 = text.toUtf8();
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    // Plain ASCII goes as its bytes, which every reader takes; anything else
    // says it is UTF-8 (ECI 26) rather than leaving the reader to guess.
    if (ascii) {
        symbol->input_mode = DATA_MODE;
    } else {
        symbol->input_mode = UNICODE_MODE;
        symbol->eci = 26;
    }
    run(*symbol, utf8, what);
    return encode(*symbol);
}

void draw(ReportModel::Page &page, const Symbol &symbol, const QRectF &target)
{
    if (symbol.width <= 0 || symbol.height <= 0)
        return;
    const qreal moduleWidth = target.width() / symbol.width;
    const qreal moduleHeight = target.height() / symbol.height;
    page.rects.reserve(page.rects.size() + symbol.bars.size());
    for (const QRect &bar : symbol.bars)
        page.rects.append(ReportModel::Rect{QRectF(target.left() + bar.x() * moduleWidth,
                                                   target.top() + bar.y() * moduleHeight, bar.width() * moduleWidth,
                                                   bar.height() * moduleHeight),
                                            QColor(), Qt::black, 0});
}

} // namespace Barcode
