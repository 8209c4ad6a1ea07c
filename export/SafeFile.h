#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

// Writes a file so that it is replaced whole or not at all: the writer fills
// a temporary file beside the target, which is renamed over the target only
// when everything was written. A failed export thus never leaves a truncated
// file where a good older one was.
//
// The writer returns false with a message in *error when it fails. Any
// failure, of the writer, of opening or of the final rename, throws Failure
// with a Portuguese message naming the file and the reason; an exception
// from the writer itself passes through unchanged. Either way the target is
// left as it was.
void writeFileSafely(const QString &path, const std::function<bool(QIODevice *device, QString *error)> &writer);
