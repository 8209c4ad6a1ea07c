/*
 * Paints TShader widgets into images and compares single pixels with colours worked out
 * beforehand, then checks the widget's properties, styles and colour numbers. In the picture tests
 * shader() makes a widget with a magenta background, the setters choose the gradient, paint()
 * renders it without showing it, and verifyAllPainted() and verifySamples() judge the image. The
 * repaint tests show the widget instead and count its paint events. Colours handed to the widget
 * hold red in the lowest byte, while expected pixels are QRgb values, so the same colour is
 * written differently on the two sides.
 */
#include "Shader.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {

using Samples = QMap<int, QRgb>; // line along the gradient's axis -> its colour

// qRgb sets the alpha to 255, as QImage::pixel does for the RGB32 images made by paint(), so the
// two can be compared directly.
QRgb grey(int level) { return qRgb(level, level, level); }

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    // Also counts paints left over from showing the widget, so the tests let the event loop run
    // and set it to 0 before the step they measure.
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so the widget still paints as usual while it is counted.
        return false;
    }
};

// verifyAllPainted() takes a pixel of this colour for a gap, so a gradient that itself runs
// through magenta cannot be tested with it.
const QRgb kUnpainted = qRgb(255, 0, 255);

// A shader whose own background is magenta, so a pixel no band covered shows.
std::unique_ptr<TShader> shader(QSize size)
{
    auto s = std::make_unique<TShader>();
    s->resize(size);
    QPalette pal = s->palette();
    pal.setColor(QPalette::Window, QColor(kUnpainted));
    s->setPalette(pal);
    return s;
}

// The image starts out black, not magenta: the magenta has to come from the widget's own
// background, drawn by render().
QImage paint(TShader &s)
{
    QImage img(s.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    s.render(&img);
    return img;
}

// Every pixel across the line at `line` along the axis.
QList<QRgb> line(const QImage &img, bool leftToRight, int at)
{
    // With leftToRight, the position is an x and the pixels run down that column; otherwise it is
    // a y and they run along that row.
    QList<QRgb> out;
    const int across = leftToRight ? img.height() : img.width();
    for (int k = 0; k < across; ++k)
        out << (leftToRight ? img.pixel(at, k) : img.pixel(k, at));
    return out;
}

// Each sample is compared over the full breadth of the widget. A failing QVERIFY2 leaves only this
// helper, so the caller goes on after it with the failure already recorded.
void verifySamples(const QImage &img, bool leftToRight, const Samples &samples)
{
    for (auto it = samples.begin(); it != samples.end(); ++it) {
        const QList<QRgb> pixels = line(img, leftToRight, it.key());
        for (QRgb px : pixels)
            QVERIFY2(px == it.value(), qPrintable(QStringLiteral("line %1: %2, expected %3")
                                                     .arg(it.key())
                                                     .arg(QColor(px).name(), QColor(it.value()).name())));
    }
}

void verifyAllPainted(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            QVERIFY2(img.pixel(x, y) != kUnpainted, qPrintable(QStringLiteral("gap at %1,%2").arg(x).arg(y)));
}

} // namespace

class TestShader : public QObject
{
    Q_OBJECT
private slots:
    void gradient_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("leftToRight");
        QTest::addColumn<uint>("from");
        QTest::addColumn<uint>("to");
        QTest::addColumn<Samples>("samples");

        // The login window's title band: 28 one-pixel bands, later ones on top.
        const int levels[] = {158, 161, 165, 168, 171, 175, 178, 182, 185, 189, 193, 196, 200, 203,
                              207, 210, 214, 217, 221, 225, 228, 232, 235, 239, 243, 246, 250, 253};
        Samples title;
        for (int y = 0; y < 28; ++y)
            title[y] = grey(levels[y]);
        QTest::newRow("title band 335x28") << QSize(335, 28) << false << 0x9C9C9Cu << 0xFFFFFFu << title;

        // Red from 0 to 64 in 128 bands: i x 0.5, halves go to the even neighbour.
        QTest::newRow("halves to even") << QSize(128, 4) << true << 0x000000u << 0x000040u
                                        << Samples{{0, qRgb(0, 0, 0)}, {1, qRgb(0, 0, 0)}, {2, qRgb(1, 0, 0)},
                                                   {3, qRgb(2, 0, 0)}, {5, qRgb(2, 0, 0)}, {7, qRgb(4, 0, 0)}};

        // Blue in the third byte, green in the second; the last band stops short.
        QTest::newRow("byte order, last band") << QSize(6, 128) << false << 0xFF8000u << 0x000000u
                                               << Samples{{0, qRgb(0, 128, 255)}, {127, qRgb(0, 1, 2)}};

        // The last band is number 127, not 128, so the end colour is never quite reached: 127 x
        // 255/128 = 253.
        QTest::newRow("last band short of white") << QSize(128, 3) << true << 0x000000u << 0xFFFFFFu
                                                  << Samples{{126, grey(251)}, {127, grey(253)}};

        // Longer than 128: bands three pixels wide, overlapping by one or none.
        QTest::newRow("300 wide") << QSize(300, 5) << true << 0x000000u << 0xFFFFFFu
                                  << Samples{{0, grey(0)}, {1, grey(0)}, {2, grey(2)}, {4, grey(2)}, {5, grey(4)},
                                             {9, grey(8)}, {297, grey(251)}, {298, grey(253)}, {299, grey(253)}};
    }
    // Sets the direction and the first pair of colours only. The mirror colours keep their default
    // of clNone, so a single gradient runs over the whole length.
    void gradient()
    {
        QFETCH(QSize, size);
        QFETCH(bool, leftToRight);
        QFETCH(uint, from);
        QFETCH(uint, to);
        QFETCH(Samples, samples);
        auto s = shader(size);
        s->setDirection(leftToRight);
        s->setFromColor(from);
        s->setToColor(to);
        const QImage img = paint(*s);
        verifyAllPainted(img);
        verifySamples(img, leftToRight, samples);
    }

    // The Steps property is stored but has no say in the picture, which is made of a fixed number
    // of bands: 20, 190 and 1 must give identical images.
    void stepsDoNotChangeThePicture()
    {
        auto s = shader({335, 28});
        s->setFromColor(0x9C9C9C);
        s->setToColor(clWhite);
        s->setSteps(20);
        const QImage twenty = paint(*s);
        s->setSteps(190);
        QCOMPARE(paint(*s), twenty);
        s->setSteps(1);
        QCOMPARE(paint(*s), twenty);
    }

    void mirror_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("leftToRight");
        QTest::addColumn<uint>("from");
        QTest::addColumn<uint>("to");
        QTest::addColumn<uint>("fromMirror");
        QTest::addColumn<uint>("toMirror");
        QTest::addColumn<Samples>("samples");

        // 335 splits at 167: the first half is lines 0 to 166.
        const Samples split{{0, grey(0)}, {166, grey(253)}, {167, qRgb(0, 0, 255)}, {334, qRgb(253, 0, 2)}};
        // The first half has 167 lines and its band 127 starts at round(165.7) = 166, hence 253
        // there. The second half has 168 lines and its band 127 starts at 167 + round(166.7) =
        // 334, with red at 253 and blue at 255 - 253 = 2.
        QTest::newRow("335 wide") << QSize(335, 4) << true << 0x000000u << 0xFFFFFFu << 0xFF0000u << 0x0000FFu
                                  << split;
        QTest::newRow("335 high") << QSize(4, 335) << false << 0x000000u << 0xFFFFFFu << 0xFF0000u << 0x0000FFu
                                  << split;
        // A missing end colour of the second half reads as white.
        QTest::newRow("second half to none") << QSize(335, 4) << true << 0xFFFFFFu << 0x000000u << 0x000000u << clNone
                                             << Samples{{0, grey(255)}, {166, grey(2)}, {167, grey(0)}, {334, grey(253)}};
        QTest::newRow("odd, 7 high") << QSize(3, 7) << false << 0x000000u << 0x0000FFu << 0xFF0000u << 0xFF0000u
                                     << Samples{{0, qRgb(42, 0, 0)}, {1, qRgb(126, 0, 0)}, {2, qRgb(211, 0, 0)},
                                                {3, qRgb(0, 0, 255)}, {6, qRgb(0, 0, 255)}};
    }
    void mirror()
    {
        QFETCH(QSize, size);
        QFETCH(bool, leftToRight);
        QFETCH(uint, from);
        QFETCH(uint, to);
        QFETCH(uint, fromMirror);
        QFETCH(uint, toMirror);
        QFETCH(Samples, samples);
        auto s = shader(size);
        s->setDirection(leftToRight);
        s->setFromColor(from);
        s->setToColor(to);
        s->setFromColorMirror(fromMirror);
        s->setToColorMirror(toMirror);
        const QImage img = paint(*s);
        verifyAllPainted(img);
        verifySamples(img, leftToRight, samples);
    }

    // The mirror pair is set on purpose: with FromColor at clNone even the second half stays
    // unpainted, and the magenta background shows everywhere.
    void noneTurnsTheGradientOff()
    {
        auto s = shader({120, 30});
        s->setFromColor(clNone);
        s->setToColor(clBlack);
        s->setFromColorMirror(0x00FF00);
        s->setToColorMirror(0x00FF00);
        const QImage img = paint(*s);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QCOMPARE(img.pixel(x, y), kUnpainted);
    }

    void caption_data()
    {
        QTest::addColumn<uint>("from");
        QTest::newRow("over the gradient") << 0x9C9C9Cu;
        QTest::newRow("gradient off") << clNone;
    }
    // Paints once without and once with the caption and looks only at the pixels that differ, so
    // the same checks hold over the gradient and over the bare background.
    void caption()
    {
        QFETCH(uint, from);
        auto s = shader({300, 60});
        s->setFromColor(from);
        s->setToColor(clWhite);
        QFont f = s->font();
        // A size in pixels keeps the text the same whatever the screen's resolution.
        f.setPixelSize(20);
        s->setFont(f);
        const QImage plain = paint(*s);
        s->setCaption(QStringLiteral("Tavrel"));
        const QImage captioned = paint(*s);

        // Ink only inside the centred line of text, and only where glyphs are:
        // the text's background is left as it was.
        const QRect text = QFontMetrics(f).boundingRect(s->rect(), Qt::AlignCenter, QStringLiteral("Tavrel"));
        const QRect allowed = text.adjusted(-1, -1, 1, 1);
        QRect ink;
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != captioned.pixel(x, y)) {
                    QVERIFY2(allowed.contains(x, y), qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                    // Uniting with an empty rectangle gives the other one, so ink grows from
                    // nothing to the box around all changed pixels.
                    ink |= QRect(x, y, 1, 1);
                    ++changed;
                }
        QVERIFY(changed > 0);
        // Glyph strokes cover well under 60 percent of the text's box; a caption that filled its
        // background would change far more.
        QVERIFY(changed < text.width() * text.height() * 6 / 10);
        // The box of the ink need not be exactly symmetric, since the first and last letters have
        // different side margins; 3 pixels around the middle at 150 allow for that.
        QVERIFY2(qAbs(ink.center().x() - s->width() / 2) <= 3, qPrintable(QString::number(ink.center().x())));
    }

    void defaultsAndRepaintOnlyOnChange_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("other");
        // With blue in the third byte, this initial FromColor is pure blue and not red.
        QTest::newRow("FromColor") << QByteArray("FromColor") << QVariant(0xFF0000u) << QVariant(0x00FF00u);
        QTest::newRow("ToColor") << QByteArray("ToColor") << QVariant(0u) << QVariant(0xFFFFFFu);
        QTest::newRow("FromColorMirror") << QByteArray("FromColorMirror") << QVariant(clNone) << QVariant(0u);
        QTest::newRow("ToColorMirror") << QByteArray("ToColorMirror") << QVariant(clNone) << QVariant(0u);
        QTest::newRow("Steps") << QByteArray("Steps") << QVariant::fromValue<ushort>(20)
                               << QVariant::fromValue<ushort>(190);
        QTest::newRow("Direction") << QByteArray("Direction") << QVariant(false) << QVariant(true);
        QTest::newRow("Caption") << QByteArray("Caption") << QVariant(QString()) << QVariant(QStringLiteral("x"));
    }
    void defaultsAndRepaintOnlyOnChange()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, other);
        TShader s;
        s.resize(60, 20);
        s.show();
        // Paint events reach only a visible widget, so the counts below mean nothing before the
        // window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QCOMPARE(s.property(property), initial);

        PaintCounter paints(&s);
        QCoreApplication::processEvents();
        paints.count = 0;
        // setProperty returns false for a property the class does not declare, so this also guards
        // the name in the table.
        QVERIFY(s.setProperty(property, initial));
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 0);

        QVERIFY(s.setProperty(property, other));
        QCOMPARE(s.property(property), other);
        // The repaint comes through the event loop and not within setProperty, so the check waits
        // for it.
        QTRY_VERIFY(paints.count > 0);
    }

    void versionIgnoresWrites()
    {
        TShader s;
        QCOMPARE(s.Version(), QStringLiteral("1.2.1.1"));
        // One byte for each part: 01, 02, 01, 01 stands for 1.2.1.1. Writing the text property
        // succeeds, but what is read stays the same.
        QCOMPARE(s.VersionNumber(), 0x01020101u);
        QVERIFY(s.setProperty("Version", QStringLiteral("9.9.9.9")));
        QCOMPARE(s.property("Version").toString(), QStringLiteral("1.2.1.1"));
    }

    // A known style sets all four colours, and clNone for the mirror pair leaves a single
    // gradient.
    void applyStyle_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<uint>("from");
        QTest::addColumn<uint>("to");
        QTest::addColumn<uint>("fromMirror");
        QTest::addColumn<uint>("toMirror");
        QTest::newRow("0") << 0 << 0xFDEADAu << 0xE4AE88u << clNone << clNone;
        QTest::newRow("1") << 1 << 0xECE2E1u << 0xB39698u << clNone << clNone;
        QTest::newRow("2") << 2 << 0xCFF0EAu << 0x8CC0B1u << clNone << clNone;
        QTest::newRow("3") << 3 << 0xFFFFFFu << 0xE3F0F2u << clNone << clNone;
        QTest::newRow("4") << 4 << 0xFAF1E9u << 0xEDD8C7u << 0xEDD8C7u << 0xFFF2E7u;
        QTest::newRow("5") << 5 << 0xCFC6C1u << 0xC5BBB4u << 0xC5BBB4u << 0xECECE5u;
        // Both ends are the button colour, which makes a flat area;
        // systemColorsPaintFromThePalette renders this style.
        QTest::newRow("6") << 6 << clBtnFace << clBtnFace << clNone << clNone;
        QTest::newRow("7") << 7 << 0xFFFFFFu << 0xE3F0F2u << clNone << clNone;
        // Unknown styles keep the colours set before (1, 2, 3, 4 below).
        QTest::newRow("8") << 8 << 1u << 2u << 3u << 4u;
        QTest::newRow("9") << 9 << 0xF9F5F3u << 0xE7DCD5u << 0xE7DCD5u << 0xFBFAF0u;
        QTest::newRow("10") << 10 << 1u << 2u << 3u << 4u;
        QTest::newRow("255") << 255 << 1u << 2u << 3u << 4u;
    }
    void applyStyle()
    {
        QFETCH(int, style);
        QFETCH(uint, from);
        QFETCH(uint, to);
        QFETCH(uint, fromMirror);
        QFETCH(uint, toMirror);
        TShader s;
        s.resize(100, 40);
        // The label shows that ApplyStyle repaints the children too, and does so in every row,
        // also for the numbers that change no colour.
        auto *child = new QLabel(QStringLiteral("x"), &s);
        s.setFromColor(1);
        s.setToColor(2);
        s.setFromColorMirror(3);
        s.setToColorMirror(4);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        PaintCounter childPaints(child);
        QCoreApplication::processEvents();
        childPaints.count = 0;

        // The cast succeeds only if TShader declares the interface to Qt's meta-object system;
        // inheriting from it would not be enough.
        IStyleable *styleable = qobject_cast<IStyleable *>(&s);
        QVERIFY(styleable);
        styleable->ApplyStyle(quint8(style));
        QCOMPARE(s.FromColor(), from);
        QCOMPARE(s.ToColor(), to);
        QCOMPARE(s.FromColorMirror(), fromMirror);
        QCOMPARE(s.ToColorMirror(), toMirror);
        QTRY_VERIFY(childPaints.count > 0);
    }

    void colorNumbers_data()
    {
        QTest::addColumn<uint>("color");
        QTest::addColumn<QRgb>("rgb");
        QTest::newRow("red byte") << 0x0000FFu << qRgb(255, 0, 0);
        QTest::newRow("blue byte") << 0xFF0000u << qRgb(0, 0, 255);
        QTest::newRow("mixed") << 0x204080u << qRgb(0x80, 0x40, 0x20);
        QTest::newRow("none reads white") << clNone << qRgb(255, 255, 255);
        QTest::newRow("high byte ignored") << 0x02FF8040u << qRgb(0x40, 0x80, 0xFF);
        QTest::newRow("button face") << clBtnFace << qRgb(0x11, 0x22, 0x33);
        QTest::newRow("window") << clWindow << qRgb(0x44, 0x55, 0x66);
        QTest::newRow("window text") << clWindowText << qRgb(0x77, 0x88, 0x99);
    }
    void colorNumbers()
    {
        QFETCH(uint, color);
        QFETCH(QRgb, rgb);
        QPalette pal;
        pal.setColor(QPalette::Button, QColor(0x11, 0x22, 0x33));
        // clWindow is looked up in the palette's Base role and not in its Window role, which this
        // test leaves alone. The three roles get distinct colours so that a mix-up shows.
        pal.setColor(QPalette::Base, QColor(0x44, 0x55, 0x66));
        pal.setColor(QPalette::Text, QColor(0x77, 0x88, 0x99));
        QCOMPARE(colorToRgb(color, pal), rgb);
    }

    void systemColorsPaintFromThePalette()
    {
        auto s = shader({40, 10});
        QPalette pal = s->palette();
        // Window stays magenta from shader(), so a pixel in the Button colour can only come from
        // the gradient, which looks it up in the widget's own palette.
        pal.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
        s->setPalette(pal);
        s->ApplyStyle(6);
        const QImage img = paint(*s);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QCOMPARE(img.pixel(x, y), qRgb(0x12, 0x34, 0x56));
    }

    void offsetsWrapAtSixteenBits()
    {
        // 70000 pixels: band 127 starts at round(127 x 546.875) = 69453, kept as 3917.
        const auto bands = ShaderGradient::bands(QRect(0, 0, 70000, 1), grey(0), grey(255), true);
        QCOMPARE(bands.size(), ShaderGradient::BandCount);
        QCOMPARE(bands[0].rect, QRect(0, 0, 547, 1));
        // 69453 - 65536 = 3917. The bands are computed without a widget, so none of that width has
        // to be made.
        QCOMPARE(bands[127].rect, QRect(3917, 0, 547, 1));
    }
};

// Widgets need a full GUI application, which this macro creates.
QTEST_MAIN(TestShader)
#include "tst_shader.moc"
