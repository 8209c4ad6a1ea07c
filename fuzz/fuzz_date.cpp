// The date a user types or pastes into a date field, dd/mm/aaaa. The field
// is a widget, but the reading of its text is a static function of its own
// that needs no widget nor application, and that is all this target calls.
#include "FuzzSupport.h"

#include "DateEdit.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The field's text comes from the keyboard or the clipboard as UTF-8.
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    return Fuzz::refusing([&] {
        const bool isDate = DateEdit::isDate(text);
        const QDate date = DateEdit::parse(text);
        // What parse() reads is what the field then shows, and that text
        // must read back as the same day.
        if (isDate && DateEdit::parse(DateEdit::format(date)) != date)
            std::abort();
    });
}
