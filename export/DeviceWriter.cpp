#include "DeviceWriter.h"

namespace {
constexpr qsizetype FlushSize = 256 * 1024;
}

DeviceWriter::DeviceWriter(QIODevice *device) : m_device(device)
{
    if (!m_device || !m_device->isOpen() || !m_device->isWritable())
        m_error = QStringLiteral("O arquivo não está aberto para gravação.");
}

void DeviceWriter::write(const QByteArray &bytes)
{
    write(bytes.constData(), bytes.size());
}

void DeviceWriter::write(const char *data, qsizetype size)
{
    if (!m_error.isEmpty())
        return;
    if (size >= FlushSize) {
        // Large blocks go straight through instead of being copied first.
        flush();
        writeThrough(data, size);
        return;
    }
    m_buffer.append(data, size);
    if (m_buffer.size() >= FlushSize)
        flush();
}

bool DeviceWriter::finish()
{
    flush();
    return m_error.isEmpty();
}

void DeviceWriter::flush()
{
    writeThrough(m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
}

void DeviceWriter::writeThrough(const char *data, qsizetype size)
{
    qsizetype done = 0;
    while (m_error.isEmpty() && done < size) {
        const qint64 n = m_device->write(data + done, size - done);
        if (n <= 0)
            fail(m_device->errorString());
        else
            done += n;
    }
}

void DeviceWriter::fail(const QString &reason)
{
    m_error = QStringLiteral("Falha na gravação: %1").arg(reason);
}
