#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QtGui/qrgb.h>

class QPainter;
class QPalette;

// The platform's 32-bit colour numbers: red in the low byte, then green,
// then blue ($FF0000 is blue). With the top bit set the low byte selects a
// system colour; clNone is "no colour".
using TColor = quint32;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;

// Red, green and blue of a colour number. System colours come from the
// palette; every other number is taken as it is, so clNone reads as white.
QRgb colorToRgb(TColor color, const QPalette &palette);

// The solid bands that make up one gradient, in painting order: a later
// band covers an earlier one where they overlap.
namespace ShaderGradient {

inline constexpr int BandCount = 128;

struct Band
{
    QRect rect;
    QRgb color;
};

QList<Band> bands(const QRect &area, QRgb from, QRgb to, bool leftToRight);
void fill(QPainter &painter, const QRect &area, QRgb from, QRgb to, bool leftToRight);

} // namespace ShaderGradient

// Style numbers for controls that offer a few stock colour schemes.
class IStyleable
{
public:
    virtual ~IStyleable() = default;
    virtual void ApplyStyle(quint8 style) = 0;
};
#define IStyleable_iid "{11AC2DDC-C087-4298-AB6E-EA1B5017511B}"
Q_DECLARE_INTERFACE(IStyleable, IStyleable_iid)

// A panel painted as a gradient of solid bands, optionally as two halves
// with gradients of their own, with its caption centred on top. Controls
// can sit on it.
class TShader : public QWidget, public IStyleable
{
    Q_OBJECT
    Q_INTERFACES(IStyleable)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Locked READ Locked WRITE setLocked)
    Q_PROPERTY(uint FromColor READ FromColor WRITE setFromColor)
    Q_PROPERTY(uint ToColor READ ToColor WRITE setToColor)
    Q_PROPERTY(uint FromColorMirror READ FromColorMirror WRITE setFromColorMirror)
    Q_PROPERTY(uint ToColorMirror READ ToColorMirror WRITE setToColorMirror)
    Q_PROPERTY(ushort Steps READ Steps WRITE setSteps)
    Q_PROPERTY(bool Direction READ Direction WRITE setDirection)
    Q_PROPERTY(QString Version READ Version WRITE setVersion)

public:
    explicit TShader(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // Kept for the panel's sake; it changes nothing in the painting.
    bool Locked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }

    TColor FromColor() const { return m_fromColor; }
    void setFromColor(TColor color);
    TColor ToColor() const { return m_toColor; }
    void setToColor(TColor color);
    TColor FromColorMirror() const { return m_fromColorMirror; }
    void setFromColorMirror(TColor color);
    TColor ToColorMirror() const { return m_toColorMirror; }
    void setToColorMirror(TColor color);
    // Stored with the control but not the number of bands, which is fixed.
    quint16 Steps() const { return m_steps; }
    void setSteps(quint16 steps);
    // True: the colour runs from left to right; false: from top to bottom.
    bool Direction() const { return m_direction; }
    void setDirection(bool leftToRight);

    QString Version() const;
    void setVersion(const QString &) {}
    virtual quint32 VersionNumber() const;

    void ApplyStyle(quint8 style) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setColor(TColor &field, TColor value);

    QString m_caption;
    bool m_locked = false;
    TColor m_fromColor = clBlue;
    TColor m_toColor = clBlack;
    TColor m_fromColorMirror = clNone;
    TColor m_toColorMirror = clNone;
    quint16 m_steps = 20;
    bool m_direction = false;
};
