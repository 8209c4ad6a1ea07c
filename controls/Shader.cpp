/*
 * Paints a panel as one or two colour gradients with a caption over them. The setters store a
 * value and request a repaint; paintEvent then turns the stored colour numbers into RGB through
 * colorToRgb and hands them to ShaderGradient, which works out the solid bands and fills them in
 * order. System colours are looked up in the palette at each paint, so the stored numbers never
 * hold a resolved colour.
 */
#include "Shader.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// System colour numbers by the low byte, and the palette entry that plays
// the same part here. Entries Qt has no counterpart for borrow the nearest.
struct SystemColor
{
    // The group matters as much as the role: grey text is the Text role taken from the Disabled
    // group.
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The position in the table is the system colour's number, so an entry added or removed in the
// middle shifts all that follow.
constexpr SystemColor kSystemColors[] = {
    {QPalette::Active, QPalette::Button},          //  0 scroll bar
    {QPalette::Active, QPalette::Window},          //  1 desktop
    {QPalette::Active, QPalette::Highlight},       //  2 active caption
    {QPalette::Inactive, QPalette::Highlight},     //  3 inactive caption
    {QPalette::Active, QPalette::Base},            //  4 menu
    {QPalette::Active, QPalette::Base},            //  5 window (the inside of edits and lists)
    {QPalette::Active, QPalette::Shadow},          //  6 window frame
    {QPalette::Active, QPalette::Text},            //  7 menu text
    {QPalette::Active, QPalette::Text},            //  8 window text
    {QPalette::Active, QPalette::HighlightedText}, //  9 caption text
    {QPalette::Active, QPalette::Button},          // 10 active border
    {QPalette::Active, QPalette::Button},          // 11 inactive border
    {QPalette::Active, QPalette::Dark},            // 12 application workspace
    {QPalette::Active, QPalette::Highlight},       // 13 highlight
    {QPalette::Active, QPalette::HighlightedText}, // 14 highlight text
    {QPalette::Active, QPalette::Button},          // 15 button face
    {QPalette::Active, QPalette::Dark},            // 16 button shadow
    {QPalette::Disabled, QPalette::Text},          // 17 grey text
    {QPalette::Active, QPalette::ButtonText},      // 18 button text
    {QPalette::Inactive, QPalette::HighlightedText}, // 19 inactive caption text
    {QPalette::Active, QPalette::Light},           // 20 button highlight
    {QPalette::Active, QPalette::Shadow},          // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},        // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},     // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},     // 24 info background
    {QPalette::Active, QPalette::Window},          // 25 unused
    {QPalette::Active, QPalette::Link},            // 26 hot light
    {QPalette::Active, QPalette::Highlight},       // 27 gradient active caption
    {QPalette::Inactive, QPalette::Highlight},     // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},       // 29 menu highlight
    {QPalette::Active, QPalette::Window},          // 30 menu bar
};

// The platform's rounding: to the nearest integer, halves to the even one.
qint64 roundHalfEven(double v)
{
    // Rounding down keeps the rest between 0 and 1 for negative values too: -2.5 gives -3 and a
    // rest of 0.5, and as -3 is odd the result is -2. Likewise 2.5 gives 2 and 3.5 gives 4.
    const double f = std::floor(v);
    const double rest = v - f;
    auto n = static_cast<qint64>(f);
    if (rest > 0.5 || (rest == 0.5 && (n % 2 != 0)))
        ++n;
    return n;
}

struct Scheme
{
    // With clNone in fromMirror the style is a single gradient; otherwise the second pair colours
    // the second half.
    TColor from, to, fromMirror, toMirror;
};

// Styles 0 to 9; 8 keeps the colours as they are.
constexpr Scheme kStyles[] = {
    {0xFDEADA, 0xE4AE88, clNone, clNone},
    {0xECE2E1, 0xB39698, clNone, clNone},
    {0xCFF0EA, 0x8CC0B1, clNone, clNone},
    {0xFFFFFF, 0xE3F0F2, clNone, clNone},
    {0xFAF1E9, 0xEDD8C7, 0xEDD8C7, 0xFFF2E7},
    {0xCFC6C1, 0xC5BBB4, 0xC5BBB4, 0xECECE5},
    {clBtnFace, clBtnFace, clNone, clNone},
    {0xFFFFFF, 0xE3F0F2, clNone, clNone},
    {},
    {0xF9F5F3, 0xE7DCD5, 0xE7DCD5, 0xFBFAF0},
};
// The empty entry at this index only holds the place, so that style 9 stays at index 9. Its zeros
// would mean black, which is why ApplyStyle must skip it.
constexpr quint8 kKeepStyle = 8;

} // namespace

QRgb colorToRgb(TColor color, const QPalette &palette)
{
    if (color & clSystemColor) {
        const quint8 index = color & 0xFF;
        // Numbers past the end of the table come out black.
        if (index >= std::size(kSystemColors))
            return qRgb(0, 0, 0);
        const SystemColor &s = kSystemColors[index];
        return palette.color(s.group, s.role).rgb();
    }
    // The bytes are swapped round for Qt: 0xFDEADA is red 0xDA, green 0xEA, blue 0xFD.
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QList<ShaderGradient::Band> ShaderGradient::bands(const QRect &area, QRgb from, QRgb to, bool leftToRight)
{
    constexpr int n = BandCount;
    const int left = area.left(), top = area.top();
    // These edges lie one past the last pixel, unlike QRect's own right() and bottom(), hence the
    // - 1 where the rectangles are made below.
    const int right = left + area.width(), bottom = top + area.height();

    const int r1 = qRed(from), g1 = qGreen(from), b1 = qBlue(from);
    // The steps are signed and divided by the number of bands, so the last band stops just short
    // of the end colour: from blue 255 to 0 the step is about -1.99, and band 127 has blue 2.
    const double dr = double(qRed(to) - r1) / n;
    const double dg = double(qGreen(to) - g1) / n;
    const double db = double(qBlue(to) - b1) / n;
    const double w = double(leftToRight ? right - left : bottom - top) / n;
    // The extra pixel closes the gaps that rounding the offsets would leave. At 200 pixels a band
    // is 1.5625 wide, drawn as 2: band 0 covers pixels 0 and 1, band 1 starts at 2, band 2 at 3
    // and paints over the end of band 1.
    const int width = static_cast<int>(std::trunc(w)) + 1;

    QList<Band> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QRgb color = qRgb(r1 + int(roundHalfEven(i * dr)), g1 + int(roundHalfEven(i * dg)),
                                b1 + int(roundHalfEven(i * db)));
        // Held in 16 bits, as the offset always was: very long areas wrap.
        const quint16 o = static_cast<quint16>(roundHalfEven(i * w));
        QRect r;
        if (leftToRight) {
            const int x1 = left + o;
            // Cut at the area's edge, since the widened last bands could run past it.
            const int x2 = std::min(x1 + width, right);
            r = QRect(QPoint(x1, top), QPoint(x2 - 1, bottom - 1));
        } else {
            const int y1 = top + o;
            const int y2 = std::min(y1 + width, bottom);
            r = QRect(QPoint(left, y1), QPoint(right - 1, y2 - 1));
        }
        out.append({r, color});
    }
    return out;
}

void ShaderGradient::fill(QPainter &painter, const QRect &area, QRgb from, QRgb to, bool leftToRight)
{
    // Order matters, as later bands cover earlier ones. In areas narrower than the band count some
    // bands are empty: at 64 pixels band 127 starts at 63.5, rounded to 64, which is already the
    // edge, so it is skipped.
    for (const Band &b : bands(area, from, to, leftToRight))
        if (b.rect.isValid())
            painter.fillRect(b.rect, QColor(b.color));
}

TShader::TShader(QWidget *parent) : QWidget(parent)
{
    // Where no gradient is painted the panel's own colour shows.
    setAutoFillBackground(true);
}

void TShader::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

// The four colour setters pass their own member by reference; an unchanged value causes no
// repaint.
void TShader::setColor(TColor &field, TColor value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TShader::setFromColor(TColor color) { setColor(m_fromColor, color); }
void TShader::setToColor(TColor color) { setColor(m_toColor, color); }
void TShader::setFromColorMirror(TColor color) { setColor(m_fromColorMirror, color); }
void TShader::setToColorMirror(TColor color) { setColor(m_toColorMirror, color); }

void TShader::setSteps(quint16 steps)
{
    if (steps == m_steps)
        return;
    m_steps = steps;
    update();
}

void TShader::setDirection(bool leftToRight)
{
    if (leftToRight == m_direction)
        return;
    m_direction = leftToRight;
    update();
}

quint32 TShader::VersionNumber() const { return 0x01020101; }

QString TShader::Version() const
{
    const quint32 v = VersionNumber();
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

void TShader::ApplyStyle(quint8 style)
{
    if (style < std::size(kStyles) && style != kKeepStyle) {
        const Scheme &s = kStyles[style];
        setFromColor(s.from);
        setToColor(s.to);
        // Set even when the style has no mirror: clNone here clears the second half left by an
        // earlier style, as when going from 4 to 0.
        setFromColorMirror(s.fromMirror);
        setToColorMirror(s.toMirror);
    }
    // Reached for every style number, including those that change no colour. Only direct children
    // are asked to repaint.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->update();
}

void TShader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    const QPalette &pal = palette();

    if (m_fromColor != clNone) {
        const QRgb from = colorToRgb(m_fromColor, pal), to = colorToRgb(m_toColor, pal);
        // The mirror's start colour alone decides on two halves; its end colour has no effect
        // while this is clNone.
        if (m_fromColorMirror == clNone) {
            ShaderGradient::fill(p, r, from, to, m_direction);
        } else {
            QRect first = r, second = r;
            if (m_direction) {
                // The second half gets the odd pixel: a width of 101 splits into 0 to 49 and 50 to
                // 100.
                const int m = r.left() + r.width() / 2;
                first.setRight(m - 1);
                second.setLeft(m);
            } else {
                const int m = r.top() + r.height() / 2;
                first.setBottom(m - 1);
                second.setTop(m);
            }
            ShaderGradient::fill(p, first, from, to, m_direction);
            ShaderGradient::fill(p, second, colorToRgb(m_fromColorMirror, pal), colorToRgb(m_toColorMirror, pal),
                                 m_direction);
        }
    }

    // Drawn last so that the gradient does not cover it, and drawn even when there is no gradient.
    if (!m_caption.isEmpty()) {
        p.setFont(font());
        p.setPen(pal.color(QPalette::WindowText));
        p.setBackgroundMode(Qt::TransparentMode);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }
}
