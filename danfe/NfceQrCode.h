#pragma once

#include "NfeDocument.h"

#include <QStringList>

// The NFC-e's QR code and its "consulte pela chave de acesso em" address
// (infNFeSupl/qrCode and urlChave) lie outside the issuer's signature, so
// whoever changed a stored note could point them at another note or
// another site. They are read here against the note itself and against the
// consultation addresses the states publish. Only QtCore: the check may use
// it without a page.
namespace Danfe {

// What in the NFC-e's QR code or urlChave does not agree with the note, one
// sentence each in Portuguese for the accountant, hostile values cut to a
// line; empty when everything agrees. An NF-e (model 55) has none.
QStringList qrCodeFindings(const NfeDocument &doc);

} // namespace Danfe
