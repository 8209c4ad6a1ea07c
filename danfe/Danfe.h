#pragma once

#include "NfeDocument.h"
#include "PageModel.h"

// The DANFE of a note as a prepared report, for the report preview, the
// printer and the PDF writer. Needs no GUI thread.
namespace Danfe {

enum class RollWidth { Mm80, Mm58 };

struct Options
{
    bool cancelada = false;          // a "CANCELADA" mark across every page
    RollWidth bobina = RollWidth::Mm80; // NFC-e only
};

// NF-e (model 55): A4 portrait, as many pages as the items need, the
// header blocks repeated on each.
ReportModel::Document nfePages(const NfeDocument &doc, const Options &options);

// NFC-e (model 65): one roll page as long as its content.
ReportModel::Document nfcePages(const NfeDocument &doc, const Options &options);

// The protocol's key (protNFe/chNFe) as the warning shows it, when it is
// not the key of infNFe's Id the DANFE prints; empty when they agree or
// the protocol names none.
QString protocolKeyDiffering(const NfeDocument &doc);

// True when a value the DANFE prints as money or quantity is no number in
// the XML; the layouts then print it marked and warn under the title.
bool hasInvalidValues(const NfeDocument &doc);

// The warning line for such a document.
QString invalidValuesWarning();

// The warning for texts longer than the note's layout lets them be (a name
// of more than 60 characters, a description of more than 120, ...), naming
// each tag with its length; empty when none is.
QString overlongTextsWarning(const NfeDocument &doc);

// The characters the layouts have measured on this thread so far: what
// their time goes by, for tests and benches to compare between sizes.
qint64 measuredCharacters();

// Parses the stored XML and lays out the DANFE of its model. Throws
// Failure with the warning for the user when the XML cannot give one (see
// parse(); an NF-e or NFC-e without protNFe is refused too).
ReportModel::Document fromXml(const QByteArray &xml, const Options &options);

} // namespace Danfe
