/*
 * Keeps the wording of the grid in two arrays indexed by Id: fixed English defaults and optional
 * replacements. text() looks in the replacements first and falls back to the default, so a program
 * sets its wording with set() before the texts are fetched. Each lookup returns a QString of its
 * own, and a text already handed out does not change with a later set() or resetAll().
 */
#include "GridWording.h"

#include <array>
#include <optional>

namespace GridText {

namespace {

// Filled by Id rather than by position, so the order of these lines is free and the enum can be
// rearranged. An Id without a line here keeps a null pointer, which englishDefault() turns into an
// empty string; a new Id therefore needs its line too.
const std::array<const char *, Count> kDefaults = [] {
    std::array<const char *, Count> d{};
    auto put = [&d](Id id, const char *text) { d[id] = text; };
    put(BuilderAnd, "AND");
    put(BuilderOr, "OR");
    put(BuilderNotAnd, "NOT AND");
    put(BuilderNotOr, "NOT OR");
    put(BuilderFilter, "Filter");
    // The ampersand marks the letter of the keyboard shortcut and is part of the text, so whoever
    // shows it has to handle it.
    put(BuilderAddCondition, "Add &Condition");
    put(BuilderAddGroup, "Add &Group");
    put(BuilderRemoveRow, "&Remove Row");
    put(BuilderClearAll, "Clear &All");
    put(BuilderAddHint, "press the button to add a new condition");
    put(BuilderAppliesTo, "applies to the following conditions");
    put(BuilderRoot, "<root>");
    put(BuilderEmpty, "<empty>");
    put(BuilderCantBuild, "Can't build filter from source");
    put(CustomFilterCaption, "Custom Filter");
    put(InvalidValue, "Invalid value");
    put(UseHint, "Use");
    put(SingleCharHint, "to represent any single character");
    put(SeriesHint, "to represent any series of characters");
    // Same wording as BuilderAnd but a slot of its own: replacing one leaves the other in English.
    put(CustomAnd, "AND");
    put(CustomOr, "OR");
    put(ShowRowsWhere, "Show rows where:");
    put(BuilderCaption, "Filter builder");
    put(BuilderUntitled, "untitled.flt");
    put(BuilderOpenHint, "Open an existing filter");
    put(BuilderSaveHint, "Save the active filter to file");
    put(BuilderSaveAs, "&Save As...");
    put(BuilderOpen, "&Open...");
    put(BuilderApply, "&Apply");
    put(BuilderOk, "OK");
    put(BuilderCancel, "Cancel");
    put(BuilderExtension, "flt");
    // Description and pattern are separated by a bar, and text() returns both in one string.
    put(BuilderFileFilter, "Filters (*.flt)|*.flt");
    put(RecursiveLevels, "You cannot create recursive levels");
    put(Confirm, "Confirm");
    put(DeleteRecord, "Delete record?");
    put(DeleteSelected, "Delete all selected records?");
    put(NewRowHint, "Click here to add a new row");
    put(FilterEmpty, "<Filter is Empty>");
    put(Customization, "Customization");
    put(Columns, "Columns");
    put(GroupByBoxHint, "Drag a column header here to group by that column");
    put(Customize, "Customize...");
    put(Bands, "Bands");
    // The %s comes back unfilled from text(); putting in a name is up to the caller.
    put(MissingComponent, "Missing an intermediary component!\r\nPlease add a %s component to the form.");
    put(GridMissing, "cxGrid does not exist");
    put(ComponentMissing, "Component does not exist");
    put(ImportError, "Import error");
    put(ViewMissing, "Grid view does not exist");
    put(LevelMissing, "Active grid level does not exist");
    put(ExportFileError, "Can't create the export output file");
    // One string holding a name and its description, with a bar between them.
    put(ExtLookupDescription,
        "ExtLookupComboBox|Represents an ultra-advanced lookup using the QuantumGrid as its drop down control");
    put(CheckTrue, "True");
    put(CheckFalse, "False");
    put(BoolTrue, "True");
    put(BoolFalse, "False");
    put(PopupOk, "&OK");
    put(PopupCancel, "&Cancel");
    put(PopupClose, "&Close");
    // Differs from MemoEmpty only in its capitals, as the picture pair below does, so a comparison
    // that ignores case would confuse them.
    put(MemoPresent, "(MEMO)");
    put(MemoEmpty, "(memo)");
    put(PicturePresent, "(PICTURE)");
    put(PictureEmpty, "(picture)");
    put(MenuCut, "Cu&t");
    put(MenuCopy, "&Copy");
    put(MenuPaste, "&Paste");
    put(MenuDelete, "&Delete");
    put(MenuLoad, "&Load...");
    put(MenuSaveAs, "Save &As...");
    put(DateToday, "Today");
    put(DateClear, "Clear");
    put(DateInvalid, "Invalid Date");
    put(WordToday, "today");
    put(WordYesterday, "yesterday");
    put(WordTomorrow, "tomorrow");
    put(WordSunday, "Sunday");
    put(WordMonday, "Monday");
    put(WordTuesday, "Tuesday");
    put(WordWednesday, "Wednesday");
    put(WordThursday, "Thursday");
    put(WordFriday, "Friday");
    put(WordSaturday, "Saturday");
    put(WordFirst, "first");
    put(WordSecond, "second");
    put(WordThird, "third");
    put(WordFourth, "fourth");
    put(WordFifth, "fifth");
    put(WordSixth, "sixth");
    put(WordSeventh, "seventh");
    put(WordBom, "bom");
    put(WordEom, "eom");
    put(WordNow, "now");
    put(OpEquals, "equals");
    put(OpNotEquals, "does not equal");
    put(OpLess, "is less than");
    put(OpLessEqual, "is less than or equal to");
    put(OpGreater, "is greater than");
    put(OpGreaterEqual, "is greater than or equal to");
    put(OpLike, "like");
    put(OpNotLike, "not like");
    put(OpBetween, "between");
    put(OpNotBetween, "not between");
    put(OpIn, "in");
    put(OpNotIn, "not in");
    put(OpBlankValue, "blank");
    put(OpIsBlank, "is blank");
    put(OpIsNotBlank, "is not blank");
    put(DropAll, "(All)");
    put(DropCustom, "(Custom...)");
    put(DropBlanks, "(Blanks)");
    put(DropNonBlanks, "(NonBlanks)");
    put(OpBeginsWith, "begins with");
    put(OpNotBeginsWith, "does not begin with");
    put(OpEndsWith, "ends with");
    put(OpNotEndsWith, "does not end with");
    put(OpContains, "contains");
    put(OpNotContains, "does not contain");
    put(WordAnd, "and");
    put(WordOr, "or");
    put(WordNot, "not");
    return d;
}();

// A static inside the function is built at its first use, so set() also works when called while
// other static objects are still being initialised.
std::array<std::optional<QString>, Count> &replacements()
{
    // The optional tells "not replaced" from "replaced by an empty string"; the latter is returned
    // as it is.
    static std::array<std::optional<QString>, Count> r;
    return r;
}

} // namespace

// at() checks the range, so Count or a number cast from beyond it throws std::out_of_range instead
// of reading past the array.
QString englishDefault(Id id) { return QString::fromUtf8(kDefaults.at(id)); }

QString text(Id id)
{
    const auto &r = replacements().at(id);
    return r ? *r : englishDefault(id);
}

// True even when the replacement equals the English wording, because only its presence is tested.
bool hasReplacement(Id id) { return replacements().at(id).has_value(); }

// A second call for the same Id overwrites the first. Passing an empty string does not bring the
// default back; resetAll() does, for the whole table.
void set(Id id, const QString &replacement) { replacements().at(id) = replacement; }

void resetAll()
{
    for (auto &r : replacements())
        r.reset();
}

} // namespace GridText
