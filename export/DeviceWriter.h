#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Gathers an exporter's output and hands it to the device in large pieces;
// the first failure is kept and every later write is dropped, so an exporter
// checks once, at the end.
class DeviceWriter
{
public:
    explicit DeviceWriter(QIODevice *device);

    void write(const QByteArray &bytes);
    void write(const char *data, qsizetype size);
    // Flushes what is left; false when any write failed.
    bool finish();
    QString errorString() const { return m_error; }

private:
    void flush();
    void writeThrough(const char *data, qsizetype size);
    void fail(const QString &reason);

    QIODevice *m_device;
    QByteArray m_buffer;
    QString m_error;
};
