#pragma once

#include "PageModel.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

// Barcodes encoded by libzint and handed over as dark modules, so that the
// page model draws them as filled rectangles: vectors in the PDF, sharp on
// any printer.
namespace Barcode {

struct Symbol
{
    int width = 0;  // in modules
    int height = 0; // in modules (1 for a linear code)
    QList<QRect> bars; // dark runs, in modules
};

// CODE-128 set C of an even number of digits (the access key). Throws
// Failure when the text is not such digits or libzint refuses it.
Symbol code128c(const QString &digits);

// CODE-128 of printable ASCII, libzint choosing the sets (set C for the
// runs of digits): an access key with the letters of an alphanumeric CNPJ.
// Throws Failure when the text is not such characters.
Symbol code128(const QString &text);

// A QR code of the text as UTF-8, error correction level M. Throws Failure
// when libzint refuses it.
Symbol qrCode(const QString &text);

// Adds the symbol's modules to the page as black filled rectangles scaled
// into target (a linear code's bars span the target's full height).
void draw(ReportModel::Page &page, const Symbol &symbol, const QRectF &target);

} // namespace Barcode
