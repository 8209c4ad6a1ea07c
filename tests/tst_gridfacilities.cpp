/*
 * Exercises a note grid and its filter dialog the way a user would, with header clicks, drops,
 * typed values and list choices, and compares the keys left on screen with hand-made expectations.
 * Before a test runs, init() builds a fresh data set and grid and loads six notes chosen so that
 * filters and groups split them differently. Tests act on the grid and read the outcome through
 * shownKeys(), which sees the rows after filtering, sorting and grouping. The wording table is
 * shared by the whole run: it is filled once with Portuguese texts, and a test that changes it has
 * to put them back, since later tests compare against them.
 */
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "DataGrid.h"
#include "FilterDialog.h"
#include "GridHeader.h"
#include "GridWording.h"
#include "GroupingModel.h"
#include "NoteGrid.h"
#include "untDm.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace GridText;

namespace {

// Key, value, day offset from a fixed day, time, number, receipt.
struct Note
{
    const char *key;
    const char *valor;
    // The value 99 is not an offset: load() turns it into a null date, which is how row F gets its
    // empty day.
    int day;
    const char *hora;
    int numero;
    // nullptr loads as a null cell and "" as an empty string. Rows D and C carry one of each, so
    // the blank filters are tested on both.
    const char *recibo;
};

// Offset 0 is 10/12/2026 and offset -1 is 09/12/2026; the group labels and date filters below
// spell these days out, so moving this constant means changing them too.
const QDate kDay(2026, 12, 10);

// What a drag does on its way in: enter, move, drop. Returns whether the
// target took the drop.
bool dragAndDrop(QWidget *target, const char *format, const QByteArray &payload)
{
    // The events keep a pointer to this object, not a copy. It may live on the stack because
    // sendEvent() delivers at once and returns after the handler has run.
    QMimeData mime;
    mime.setData(QLatin1String(format), payload);
    const QPoint at(10, 5);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A target that refuses the enter gets neither move nor drop, as in a real drag, so a wrong
    // format ends here with false.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

// Each test gets its own m_notes and m_grid from init() and loses them in cleanup(), so filters,
// groups and sorting do not leak from one test into the next. m_dm lives for the whole run and
// supplies the field definitions and the wording.
class TestGridFacilities : public QObject
{
    Q_OBJECT
    Tdm *m_dm = nullptr;
    // Parented to the test object but deleted in cleanup() already, because init() makes another
    // one for the next test.
    DataSet *m_notes = nullptr;
    // Has no parent, so cleanup() is what frees it.
    DataGrid *m_grid = nullptr;

    // Replaces the data set's rows. The cells go in one flat list, ten per note, in the order of
    // the field definitions that also give the names; a field added or moved there needs the same
    // change here, or the later cells of a row land in the wrong columns.
    void load(const QList<Note> &notes)
    {
        QStringList names;
        for (const FieldDef &d : m_notes->fieldDefs())
            names << d.name;
        QVector<QVariant> cells;
        for (const Note &n : notes)
            cells << QStringLiteral("C") << QString::fromLatin1(n.key) << QString::fromLatin1(n.valor)
                  << QStringLiteral("APROVADA") << (n.day == 99 ? QVariant() : QVariant(kDay.addDays(n.day)))
                  << QString::fromLatin1(n.hora) << QStringLiteral("P") << QVariant(qlonglong(n.numero))
                  << (n.recibo ? QVariant(QString::fromLatin1(n.recibo)) : QVariant()) << QVariant(QByteArray());
        m_notes->load(names, std::move(cells), int(notes.size()));
    }

    // Reads column 0, the key, of the shown rows from top to bottom. Group headings do not count
    // as rows: with the six notes in three day groups this still gives six keys.
    QStringList shownKeys() const
    {
        QStringList k;
        for (int p = 0; p < m_grid->shownRowCount(); ++p)
            k << m_grid->displayText(p, 0);
        return k;
    }

    // Builds a filter with one condition; the second stays unset, so the join does not matter.
    ColumnFilter condition(int column, FilterOp op, const QString &a) const
    {
        ColumnFilter f;
        f.first = make(op, a, {}, column);
        return f;
    }

    // Finds the field behind the grid column, because the same text parses differently by field:
    // "9,9" is a number for Valor and plain text for Recibo.
    FilterCondition make(FilterOp op, const QString &a, const QString &b, int column) const
    {
        const FieldDef def = m_notes->fieldDefs().at(m_notes->fieldIndex(m_grid->columns().at(column)->field));
        FilterCondition c;
        c.op = op;
        c.text = a;
        c.text2 = b;
        // A text that does not parse leaves the value at its default and is kept in c.text alone.
        if (auto v = GridFilter::parseValue(a, def))
            c.value = *v;
        if (auto v = GridFilter::parseValue(b, def))
            c.value2 = *v;
        return c;
    }

private slots:
    void initTestCase()
    {
        // Clears replacements first, so that the Portuguese texts set next start from the
        // defaults.
        GridText::resetAll();
        m_dm = new Tdm(this);
        m_dm->SetCxGridFilterDialogString();
    }

    // Rows A and B share one day, C, D and E the day before, and F has none. The times run against
    // the key order and the receipts cover a normal one, "-", empty and null, so a wrong order or
    // a wrong blank test shows up in the keys.
    void init()
    {
        m_notes = new DataSet(this);
        m_notes->setFieldDefs(m_dm->ClientDataSet->fieldDefs());
        m_grid = new DataGrid;
        NoteGrid::setup(m_grid, m_notes);
        // The grid is given a size and shown so that its header has laid-out sections; the tests
        // compute their click positions from them.
        m_grid->resize(900, 400);
        m_grid->show();
        load({{"A", "1234.50", 0, "10:00:00", 1, "R1"},
              {"B", "9.90", 0, "09:00:00", 2, "-"},
              {"C", "100.00", -1, "23:00:00", 3, ""},
              {"D", "0.01", -1, "08:00:00", 4, nullptr},
              {"E", "55.00", -1, "07:00:00", 5, "R5"},
              {"F", "12.00", 99, "06:00:00", 6, "R6"}});
    }

    void cleanup()
    {
        // The grid goes before the data set it was set up on, so it does not outlive its source.
        delete m_grid;
        delete m_notes;
    }

    // A click on a header sorts the list once, and rows of equal value
    // keep the list's own order, either way.
    void headerClickSortsOnceAndStably()
    {
        // Three notes share 10.00 and two share 9.90, interleaved, so the order inside equal
        // values is visible.
        load({{"A", "10.00", 0, "10:00:00", 1, "R1"},
              {"B", "9.90", 0, "09:00:00", 2, "R2"},
              {"C", "10.00", -1, "23:00:00", 3, "R3"},
              {"D", "9.90", -1, "08:00:00", 4, "R4"},
              {"E", "10.00", -2, "07:00:00", 5, "R5"}});
        // The view shows the grouping model, which sits on top of the grid's own model. The test
        // listens to both layers, since a click that sorted twice would still end in the right
        // order.
        auto *groups = qobject_cast<GroupingModel *>(m_grid->view()->model());
        QVERIFY(groups);
        int sorts = 0;
        // Each sort of the rows is one re-ordering of the grid's own model.
        connect(groups->source(), &QAbstractItemModel::layoutChanged, this, [&sorts] { ++sorts; });
        // And the grid's rows are laid out again once.
        int layouts = 0;
        connect(groups, &QAbstractItemModel::modelReset, this, [&layouts] { ++layouts; });
        const int valor = m_grid->columnOf(QStringLiteral("Valor"));
        QVERIFY(valor >= 0);
        QHeaderView *header = m_grid->header();
        // One third along the section stays left of the filter button at its right and away from
        // the edges where a drag would resize.
        const QPoint at(header->sectionViewportPosition(valor) + header->sectionSize(valor) / 3, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(sorts, 1);
        QCOMPARE(layouts, 1);
        QCOMPARE(shownKeys(), (QStringList{"B", "D", "A", "C", "E"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(sorts, 2);
        QCOMPARE(layouts, 2);
        // Descending turns the two values but not the rows inside them. Merely reversing the
        // ascending list would give E, C, A, D, B and fail here.
        QCOMPARE(shownKeys(), (QStringList{"A", "C", "E", "B", "D"}));
    }

    // Grouping by day puts the days in order, empty first, and turns them
    // when the day column is sorted the other way; inside a day the rows
    // keep the order they had.
    void groupsFollowTheDaysOrder()
    {
        // The payload is the column's index as text; 2 is "Data".
        QVERIFY(dragAndDrop(m_grid->groupByBox(), GridHeader::ColumnMime, "2"));
        QCOMPARE(shownKeys(), (QStringList{"F", "C", "D", "E", "A", "B"}));
        QHeaderView *header = m_grid->header();
        const int data = m_grid->columnOf(QStringLiteral("Data"));
        const QPoint at(header->sectionViewportPosition(data) + header->sectionSize(data) / 3, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The first click sorts ascending, which is the order the groups already had, so nothing
        // moves. The second click turns the groups: 10/12 with A and B, then 09/12 with C, D and
        // E, and the empty day last.
        QCOMPARE(shownKeys(), (QStringList{"F", "C", "D", "E", "A", "B"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(shownKeys(), (QStringList{"A", "B", "C", "D", "E", "F"}));
    }

    // Works from the English defaults, then sets the Portuguese texts again before it ends,
    // because the tests that follow read the same table.
    void wordingLookupRules()
    {
        // initTestCase() has already replaced the wording, so the defaults can be checked only
        // after this reset.
        GridText::resetAll();
        QCOMPARE(text(GroupByBoxHint), QStringLiteral("Drag a column header here to group by that column"));
        QVERIFY(!hasReplacement(GroupByBoxHint));
        set(CheckTrue, QStringLiteral("Sim"));
        set(CheckTrue, QStringLiteral("Verdade"));
        QCOMPARE(text(CheckTrue), QStringLiteral("Verdade")); // the last setting wins
        QCOMPARE(text(BoolTrue), QStringLiteral("True"));    // same wording, another text
        set(SeriesHint, QString());
        QCOMPARE(text(SeriesHint), QString()); // empty shows empty, not the default
        // An empty replacement still counts as one, which is what separates it from a text that
        // was not set.
        QVERIFY(hasReplacement(SeriesHint));

        m_dm->SetCxGridFilterDialogString();
        QCOMPARE(text(WordToday), QStringLiteral("Hoje"));
        QCOMPARE(text(DateToday), QStringLiteral("Hoje"));
        // BoolTrue and CheckTrue are set separately to the same word; for CheckTrue this also
        // replaces the "Verdade" from above.
        QCOMPARE(text(BoolTrue), QStringLiteral("Verdadeiro"));
        QCOMPARE(text(CheckTrue), QStringLiteral("Verdadeiro"));
        // Calling again changes nothing.
        m_dm->SetCxGridFilterDialogString();
        QCOMPARE(text(WordToday), QStringLiteral("Hoje"));
    }

    // Pins the wording letter by letter, including double blanks, missing accents and line breaks,
    // so tidying a text in the program fails here. The ids travel as int and are cast back to Id
    // in the test.
    void wordingTable_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("builder and") << int(BuilderAnd) << "E";
        QTest::newRow("custom and") << int(CustomAnd) << "E";
        QTest::newRow("kept english") << int(BuilderCantBuild) << "Can't build filter from source";
        QTest::newRow("caption") << int(CustomFilterCaption) << "Configurar Filtro";
        QTest::newRow("invalid") << int(InvalidValue) << "Valor invalido";
        QTest::newRow("single char hint") << int(SingleCharHint) << "";
        QTest::newRow("double blank kept") << int(BuilderOpenHint) << "Open and  existing filter";
        QTest::newRow("file filter") << int(BuilderFileFilter) << "Filters(*.flt)|*.flt";
        QTest::newRow("empty filter") << int(FilterEmpty) << "<O filtro está vazio>";
        QTest::newRow("group box") << int(GroupByBoxHint) << "Arraste os cabeçalhos da colunas aqui, para agrupamentos!";
        QTest::newRow("missing component") << int(MissingComponent)
                                           << "Faltando um componente! \r\n Por favor adicione um componente de %s ao formulário";
        QTest::newRow("lookup description") << int(ExtLookupDescription)
                                            << "ExtLookupComboBox|Representa um lookup ultra-avançado que usa o QuantumGrid  como base";
        // Like and In share one word, and so do the two blank operators below. A shown word
        // therefore does not tell which operator it stands for; code has to go by the id.
        QTest::newRow("like") << int(OpLike) << "Contém";
        QTest::newRow("in") << int(OpIn) << "Contém";
        QTest::newRow("blank value") << int(OpBlankValue) << "Nulo";
        QTest::newRow("is blank") << int(OpIsBlank) << "Nulo";
        QTest::newRow("saturday") << int(WordSaturday) << "Sabado";
        QTest::newRow("second") << int(WordSecond) << "segundos";
        QTest::newRow("now") << int(WordNow) << "Agora";
        QTest::newRow("all") << int(DropAll) << "Todos";
        QTest::newRow("contains stays english") << int(OpContains) << "contains";
        QTest::newRow("and word stays english") << int(WordAnd) << "and";
    }
    void wordingTable()
    {
        QFETCH(int, id);
        QFETCH(QString, expected);
        QCOMPARE(text(Id(id)), expected);
    }

    void wildcardHintLines()
    {
        // SingleCharHint is empty in this wording, so the line stops at the blank after the
        // wildcard. That trailing blank belongs to the expected text.
        QCOMPARE(FilterDialog::hintLine(u'_', SingleCharHint), QStringLiteral("Usar Para Pesquisar _ "));
        QCOMPARE(FilterDialog::hintLine(u'%', SeriesHint), QStringLiteral("Usar Para Pesquisar % "));
    }

    void groupingByDataCountsPerDay()
    {
        QCOMPARE(m_grid->groupByBox()->shownText(), QStringLiteral("Arraste os cabeçalhos da colunas aqui, para agrupamentos!"));
        // Dropping the "Data" header into the box groups by it.
        QVERIFY(!dragAndDrop(m_grid->groupByBox(), "text/plain", "2"));
        // Same payload as the refused drop above; only the format differs, so it is the format
        // that decides.
        QVERIFY(dragAndDrop(m_grid->groupByBox(), GridHeader::ColumnMime, "2"));
        QCOMPARE(m_grid->groupedColumns(), QList<int>{2});
        QCOMPARE(m_grid->groupByBox()->shownText(), QStringLiteral("Data"));

        GroupingModel *g = m_grid->grouping();
        QStringList labels;
        for (int r = 0; r < g->rowCount(); ++r)
            labels << g->index(r, 0).data().toString();
        // The empty day's heading reads 0 although F lies in that group, as the next check shows,
        // so the number is not simply the group's row count.
        QCOMPARE(labels, (QStringList{"Data :  (Registros: 0)", "Data : 09/12/2026 (Registros: 3)",
                                      "Data : 10/12/2026 (Registros: 2)"}));
        // Every note is still there, groups expanded, in group order.
        QCOMPARE(shownKeys(), (QStringList{"F", "C", "D", "E", "A", "B"}));

        // A second level, and another column's groups carry no count.
        m_grid->groupBy(3);
        // Looked up after the second grouping, since indexes taken before a regrouping may no
        // longer hold. Row 1 is 09/12/2026 with C, D and E at 23:00, 08:00 and 07:00: three hours,
        // hence three subgroups, the earliest first.
        const QModelIndex day = g->index(1, 0);
        QCOMPARE(g->rowCount(day), 3);
        QCOMPARE(g->index(0, 0, day).data().toString(), QStringLiteral("Hora : 07:00:00"));

        // Dropping a group back onto the header ungroups it.
        QVERIFY(dragAndDrop(m_grid->header()->viewport(), GridHeader::GroupMime, "2"));
        // Only the dropped level goes; the grouping by column 3 remains and becomes the outer one.
        QCOMPARE(m_grid->groupedColumns(), QList<int>{3});
        m_grid->ungroup(3);
        QCOMPARE(shownKeys(), (QStringList{"A", "B", "C", "D", "E", "F"}));
        QVERIFY(!g->isGroup(g->index(0, 0)));
    }

    // Checks the link between data set and view in both directions while rows are grouped, where a
    // record number and a place on screen differ: B is record 1 but stands at place 5.
    void groupedRowsKeepCurrentRowAndColours()
    {
        m_grid->groupBy(2);
        m_notes->setRecNo(1); // B, receipt "-"
        // placeOf() turns the view's index into the counted place that displayText() and
        // colorsAt() take.
        const int place = m_grid->grouping()->placeOf(m_grid->view()->currentIndex());
        QCOMPARE(m_grid->displayText(place, 0), QStringLiteral("B"));
        QCOMPARE(m_grid->colorsAt(place).background, QColor(234, 234, 234));
        m_notes->setRecNo(0);
        // The place is still B's, but A is now the current row. So B's receipt "-" gives red, and
        // the current row's grey had covered it.
        QCOMPARE(m_grid->colorsAt(place).background, QColor(255, 0, 0));
        // The other direction: choosing a row in the view moves the data set to its record; source
        // row 4 is E.
        m_grid->view()->setCurrentIndex(m_grid->grouping()->indexOfSourceRow(4));
        QCOMPARE(m_notes->recNo(), 4);
    }

    void operators_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QStringList>("keys");
        const int valor = 1, data = 2, recibo = 6;
        // Values are typed in the Brazilian way, with points between thousands and a comma before
        // the decimals.
        QTest::newRow("value =") << valor << int(FilterOp::Equals) << "1.234,50" << "" << QStringList{"A"};
        // Values written with fewer or more decimals than the column holds.
        QTest::newRow("value = with one decimal") << valor << int(FilterOp::Equals) << "1.234,5" << "" << QStringList{"A"};
        QTest::newRow("value = with three decimals") << valor << int(FilterOp::Equals) << "1.234,500" << ""
                                                     << QStringList{"A"};
        // 9.90 is greater than 9.899, so B stays and D alone drops out. Rounding the typed value
        // to two decimals first would make it 9.90 and lose B.
        QTest::newRow("value > with three decimals") << valor << int(FilterOp::Greater) << "9,899" << ""
                                                     << QStringList{"A", "B", "C", "E", "F"};
        QTest::newRow("value !=") << valor << int(FilterOp::NotEquals) << "9,9" << "" << QStringList{"A", "C", "D", "E", "F"};
        QTest::newRow("value <") << valor << int(FilterOp::Less) << "12" << "" << QStringList{"B", "D"};
        QTest::newRow("value <=") << valor << int(FilterOp::LessEqual) << "12" << "" << QStringList{"B", "D", "F"};
        QTest::newRow("value >") << valor << int(FilterOp::Greater) << "100" << "" << QStringList{"A"};
        QTest::newRow("value >=") << valor << int(FilterOp::GreaterEqual) << "100" << "" << QStringList{"A", "C"};
        // Both ends belong to the range: B is exactly 9.90 and E exactly 55.00.
        QTest::newRow("value between") << valor << int(FilterOp::Between) << "9,9" << "55" << QStringList{"B", "E", "F"};
        QTest::newRow("value not between") << valor << int(FilterOp::NotBetween) << "9,9" << "55" << QStringList{"A", "C", "D"};
        QTest::newRow("date =") << data << int(FilterOp::Equals) << "09/12/2026" << "" << QStringList{"C", "D", "E"};
        // F has no date and is not matched by a comparison, only by the blank test below.
        QTest::newRow("date >") << data << int(FilterOp::Greater) << "09/12/2026" << "" << QStringList{"A", "B"};
        QTest::newRow("date blank") << data << int(FilterOp::IsBlank) << "" << "" << QStringList{"F"};
        QTest::newRow("date not blank") << data << int(FilterOp::IsNotBlank) << "" << "" << QStringList{"A", "B", "C", "D", "E"};
        // The underscore stands for one character: R1, R5 and R6 match, while "-", the empty and
        // the null receipt do not.
        QTest::newRow("text like") << recibo << int(FilterOp::Like) << "R_" << "" << QStringList{"A", "E", "F"};
        QTest::newRow("text like series") << recibo << int(FilterOp::Like) << "%5" << "" << QStringList{"E"};
        // The lower-case pattern excludes R1, R5 and R6, so case is ignored. Rows without a
        // receipt count as not matching and stay.
        QTest::newRow("text not like") << recibo << int(FilterOp::NotLike) << "r%" << "" << QStringList{"B", "C", "D"};
        QTest::newRow("text contains") << recibo << int(FilterOp::Contains) << "-" << "" << QStringList{"B"};
        QTest::newRow("text begins") << recibo << int(FilterOp::BeginsWith) << "r" << "" << QStringList{"A", "E", "F"};
        // NotEndsWith drops A with its R1; the empty and null receipts stay, as with NotLike.
        QTest::newRow("text ends") << recibo << int(FilterOp::NotEndsWith) << "1" << "" << QStringList{"B", "C", "D", "E", "F"};
        QTest::newRow("text blank counts empty") << recibo << int(FilterOp::IsBlank) << "" << "" << QStringList{"C", "D"};
        // As a regular expression this would match three receipts. Here the point and the star are
        // plain characters and no receipt contains them.
        QTest::newRow("wildcards are not regex") << recibo << int(FilterOp::Like) << "R.*" << "" << QStringList{};
    }
    void operators()
    {
        QFETCH(int, column);
        QFETCH(int, op);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QStringList, keys);
        ColumnFilter f;
        f.first = make(FilterOp(op), a, b, column);
        m_grid->setColumnFilter(column, f);
        QCOMPARE(shownKeys(), keys);
        // Sorting and grouping work on what the filter keeps.
        m_grid->groupBy(2);
        // The grouping comes on top of the filter, and the count takes in notes without the
        // headings, so it has to equal the number of filtered keys.
        QCOMPARE(m_grid->shownRowCount(), keys.size());
    }

    void filteringOutTheCurrentRowMovesItToAShownOne()
    {
        m_notes->setRecNo(0); // A
        m_grid->setColumnFilter(1, condition(1, FilterOp::Less, QStringLiteral("50")));
        // A, at 1234.50, fails "less than 50". B is the first row that passes, so it becomes the
        // current record and stands at place 0.
        QCOMPARE(m_notes->field(m_notes->recNo(), u"CHAVE").asString(), QStringLiteral("B"));
        QCOMPARE(m_grid->grouping()->placeOf(m_grid->view()->currentIndex()), 0);
    }

    // No value is both below 1,00 and above 100,00, so "and" shows nothing. With "or", D (0.01)
    // and A (1234.50) pass; C is exactly 100.00 and does not.
    void twoConditions_data()
    {
        QTest::addColumn<bool>("orJoin");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("text");
        QTest::newRow("E") << false << QStringList{} << "(Valor < 1,00 and Valor > 100,00)";
        QTest::newRow("OU") << true << QStringList{"A", "D"} << "(Valor < 1,00 or Valor > 100,00)";
    }
    void twoConditions()
    {
        QFETCH(bool, orJoin);
        QFETCH(QStringList, keys);
        QFETCH(QString, text);
        ColumnFilter f;
        f.first = make(FilterOp::Less, QStringLiteral("1,00"), {}, 1);
        f.second = make(FilterOp::Greater, QStringLiteral("100,00"), {}, 1);
        f.orJoin = orJoin;
        m_grid->setColumnFilter(1, f);
        QCOMPARE(shownKeys(), keys);
        QCOMPARE(m_grid->filterText()->text(), text);
    }

    void filterBarAndClearing()
    {
        QCOMPARE(m_grid->filterText()->text(), QStringLiteral("<O filtro está vazio>"));
        m_grid->setColumnFilter(2, condition(2, FilterOp::Equals, QStringLiteral("10/12/2026")));
        ColumnFilter blank;
        // The blank test takes no operand, so there is no text to parse through make().
        blank.first.op = FilterOp::IsBlank;
        m_grid->setColumnFilter(6, blank);
        // Filters of different columns are joined without brackets; two conditions on one column
        // get them, as twoConditions() expects. A and B are the notes of that day and both have a
        // receipt, so the two filters together leave nothing.
        QCOMPARE(m_grid->filterText()->text(), QStringLiteral("Data = 10/12/2026 and Recibo Nulo"));
        QCOMPARE(shownKeys(), QStringList{});
        m_grid->clearColumnFilter(6);
        QCOMPARE(shownKeys(), (QStringList{"A", "B"}));
        QTest::mouseClick(m_grid->findChild<QToolButton *>(QStringLiteral("clearFilter")), Qt::LeftButton);
        QCOMPARE(m_grid->filterText()->text(), QStringLiteral("<O filtro está vazio>"));
        QCOMPARE(m_grid->shownRowCount(), 6);
    }

    void dropDownEntries()
    {
        const QStringList entries = m_grid->filterDropDownEntries(1);
        // Four fixed choices come first, then the column's values in numeric order: 9,90 stands
        // before 12,00, which sorting as text would turn round.
        QCOMPARE(entries, (QStringList{"Todos", "Personalizar", "Nulos", "Não Nulos", "0,01", "9,90", "12,00", "55,00",
                                       "100,00", "1.234,50"}));
        m_grid->chooseFilterDropDownEntry(1, entries.indexOf(QStringLiteral("55,00")));
        QCOMPARE(shownKeys(), QStringList{"E"});
        // The choice on column 1 still holds. E, the one row with 55,00, has receipt R5, so adding
        // "Nulos" on column 6 empties the grid.
        m_grid->chooseFilterDropDownEntry(6, 2); // Nulos
        QCOMPARE(shownKeys(), QStringList{});
        m_grid->chooseFilterDropDownEntry(1, 0); // Todos
        QCOMPARE(shownKeys(), (QStringList{"C", "D"}));
        m_grid->chooseFilterDropDownEntry(6, 3); // Não Nulos
        QCOMPARE(shownKeys(), (QStringList{"A", "B", "E", "F"}));
    }

    // An offset counts days from today, except 99, which marks the row with a fixed date. For
    // refused texts it is not looked at.
    void dateWords_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("offset");
        QTest::newRow("Hoje") << "Hoje" << true << 0;
        QTest::newRow("hoje") << "hoje" << true << 0;
        QTest::newRow("Agora") << "agora" << true << 0;
        QTest::newRow("today refused") << "today" << false << 0;
        // Read with the day first, so this is 1 February.
        QTest::newRow("short date") << "01/02/2026" << true << 99;
        // A day missing from the calendar is refused, not carried over into March.
        QTest::newRow("not a date") << "31/02/2026" << false << 0;
    }
    void dateWords()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, offset);
        const FieldDef date = m_notes->fieldDefs().at(m_notes->fieldIndex(u"DATA"));
        const auto v = GridFilter::parseValue(typed, date);
        QCOMPARE(v.has_value(), accepted);
        if (accepted)
            QCOMPARE(v->toDate(), offset == 99 ? QDate(2026, 2, 1) : QDate::currentDate().addDays(offset));
    }

    // A weekday word means that day within the Sunday to Saturday week of the given date. For
    // Wednesday 30/12/2026, Sunday is the 27th and Saturday falls on 2 January, across the year's
    // end.
    void weekdayWords()
    {
        const QDate wednesday(2026, 12, 30);
        QCOMPARE(*GridFilter::parseDateWord(QStringLiteral("Domingo"), wednesday), QDate(2026, 12, 27));
        QCOMPARE(*GridFilter::parseDateWord(QStringLiteral("sabado"), wednesday), QDate(2027, 1, 2));
        QCOMPARE(*GridFilter::parseDateWord(QStringLiteral("Terça"), wednesday), QDate(2026, 12, 29));
        QVERIFY(!GridFilter::parseDateWord(QStringLiteral("Sunday"), wednesday));
    }

    void customFilterDialog()
    {
        // Stands before accept() is called, because a refused value raises a message box; the
        // box's text is then read from here.
        BoxAnswerer boxes;
        const FieldDef valor = m_notes->fieldDefs().at(m_notes->fieldIndex(u"VALOR"));
        FilterDialog d(QStringLiteral("Valor"), valor, std::nullopt);
        QCOMPARE(d.windowTitle(), QStringLiteral("Configurar Filtro"));
        QVERIFY(d.findChild<QLabel *>(QStringLiteral("hintSingle"))->text() == QStringLiteral("Usar Para Pesquisar _ "));
        QCOMPARE(d.andJoin->text(), QStringLiteral("E"));
        QCOMPARE(d.orJoin->text(), QStringLiteral("OU"));
        QStringList ops;
        for (int i = 0; i < d.op1->count(); ++i)
            ops << d.op1->itemText(i);
        // Compares the first twelve entries, so operators further down the list can change without
        // touching this test.
        QCOMPARE(ops.mid(0, 12), (QStringList{"=", "!=", "<", "<=", ">", ">=", "Contém", "Não Contém", "Entre", "Não Entre",
                                              "Nulo", "Não Nulo"}));
        d.show();
        d.op1->setCurrentIndex(d.op1->findData(int(FilterOp::Greater)));
        d.value1->setText(QStringLiteral("abc"));
        d.accept();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Valor invalido"));
        QVERIFY(d.isVisible());
        // The refused text did not get into the result, and the dialog stayed open for a
        // correction.
        QCOMPARE(d.result().first.text, QString());

        d.value1->setText(QStringLiteral("1.000,5"));
        // IsBlank needs no operand, so the second condition is accepted with its value field left
        // empty.
        d.op2->setCurrentIndex(d.op2->findData(int(FilterOp::IsBlank)));
        d.orJoin->setChecked(true);
        d.accept();
        // 10005 with one decimal is 1000.5, the typed "1.000,5".
        QCOMPARE(d.result().first.value.value<Decimal>(), Decimal(10005, 1));
        QVERIFY(d.result().second.has_value());
        QVERIFY(d.result().orJoin);
        QVERIFY(!d.isVisible());
    }

    void customizationHidesColumns()
    {
        m_grid->openCustomization();
        auto *dialog = m_grid->findChild<ColumnCustomization *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Configuraçao"));
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("columns"));
        QCOMPARE(list->count(), 7);
        // The check box acts on the grid at once; the dialog has no button to confirm. Column 3
        // vanishes from the visible list and the others keep their numbers.
        list->item(3)->setCheckState(Qt::Unchecked);
        QCOMPARE(m_grid->visibleColumns(), (QList<int>{0, 1, 2, 4, 5, 6}));
        list->item(3)->setCheckState(Qt::Checked);
        QCOMPARE(m_grid->visibleColumns().size(), 7);
        dialog->close();
    }
};

QTEST_MAIN(TestGridFacilities)
#include "tst_gridfacilities.moc"
