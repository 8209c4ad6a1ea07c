// A stored note's XML through the DANFE: the reader, then the NF-e or the
// NFC-e layout, whichever the model asks for.
#include "FuzzSupport.h"

#include "Danfe.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The layouts measure their texts, which needs fonts and so a GUI
    // application; no display is at hand.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Fuzz::startApplication<QGuiApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml = Fuzz::bytes(data, size);
    // The options are the user's choice, not the file's: taken from the
    // input's length, every input always gets the same ones, and the
    // corpus reaches all of them.
    Danfe::Options options;
    options.cancelada = (size & 1) != 0;
    options.bobina = (size & 2) != 0 ? Danfe::RollWidth::Mm58 : Danfe::RollWidth::Mm80;
    return Fuzz::refusing([&] { Danfe::fromXml(xml, options); });
}
