#pragma once

#include <QString>

// The texts of the grid's own facilities (filter drop-downs and dialogs,
// grouping box, customisation window, date words of its editors). Each has
// an English default; the program may set a replacement, and a lookup gives
// the replacement when one is set. Two texts with the same English wording
// are separate texts.
namespace GridText {

enum Id : int {
    // The tree of conditions of a filter builder.
    BuilderAnd, BuilderOr, BuilderNotAnd, BuilderNotOr, BuilderFilter, BuilderAddCondition, BuilderAddGroup,
    BuilderRemoveRow, BuilderClearAll, BuilderAddHint, BuilderAppliesTo, BuilderRoot, BuilderEmpty, BuilderCantBuild,
    // The custom filter dialog and the check of a typed value.
    CustomFilterCaption, InvalidValue, UseHint, SingleCharHint, SeriesHint, CustomAnd, CustomOr, ShowRowsWhere,
    // The filter builder dialog.
    BuilderCaption, BuilderUntitled, BuilderOpenHint, BuilderSaveHint, BuilderSaveAs, BuilderOpen, BuilderApply,
    BuilderOk, BuilderCancel, BuilderExtension, BuilderFileFilter,
    // The grid's own texts and messages.
    RecursiveLevels, Confirm, DeleteRecord, DeleteSelected, NewRowHint, FilterEmpty, Customization, Columns,
    GroupByBoxHint, Customize, Bands, MissingComponent, GridMissing, ComponentMissing, ImportError, ViewMissing,
    LevelMissing, ExportFileError, ExtLookupDescription,
    // The editors inside the grid and its dialogs.
    CheckTrue, CheckFalse, BoolTrue, BoolFalse, PopupOk, PopupCancel, PopupClose, MemoPresent, MemoEmpty,
    PicturePresent, PictureEmpty, MenuCut, MenuCopy, MenuPaste, MenuDelete, MenuLoad, MenuSaveAs, DateToday,
    DateClear, DateInvalid, WordToday, WordYesterday, WordTomorrow, WordSunday, WordMonday, WordTuesday,
    WordWednesday, WordThursday, WordFriday, WordSaturday, WordFirst, WordSecond, WordThird, WordFourth, WordFifth,
    WordSixth, WordSeventh, WordBom, WordEom, WordNow,
    // Filter operators and the fixed entries of a column's filter drop-down.
    OpEquals, OpNotEquals, OpLess, OpLessEqual, OpGreater, OpGreaterEqual, OpLike, OpNotLike, OpBetween,
    OpNotBetween, OpIn, OpNotIn, OpBlankValue, OpIsBlank, OpIsNotBlank, DropAll, DropCustom, DropBlanks,
    DropNonBlanks,
    // Operators and words that keep their English defaults.
    OpBeginsWith, OpNotBeginsWith, OpEndsWith, OpNotEndsWith, OpContains, OpNotContains, WordAnd, WordOr,
    WordNot,
    Count
};

QString text(Id id);
QString englishDefault(Id id);
bool hasReplacement(Id id);
void set(Id id, const QString &replacement);
// Back to the English defaults (tests).
void resetAll();

} // namespace GridText
