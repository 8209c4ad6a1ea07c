// BIFF8 writer, written by hand: no Debian library writes Excel 97-2003
// workbooks. The records are the few a workbook of plain texts needs, laid
// out as [MS-XLS] describes them; the container comes from CompoundFile.
#include "XlsWriter.h"

#include "CompoundFile.h"

#include <QHash>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

enum Record : quint16 {
    RecBof = 0x0809,
    RecEof = 0x000A,
    RecCodePage = 0x0042,
    RecWindow1 = 0x003D,
    RecDateMode = 0x0022,
    RecPrecision = 0x000E,
    RecBookBool = 0x00DA,
    RecFont = 0x0031,
    RecXf = 0x00E0,
    RecStyle = 0x0293,
    RecBoundSheet = 0x0085,
    RecSst = 0x00FC,
    RecContinue = 0x003C,
    RecExtSst = 0x00FF,
    RecDefColWidth = 0x0055,
    RecColInfo = 0x007D,
    RecDimensions = 0x0200,
    RecWindow2 = 0x023E,
    RecLabelSst = 0x00FD,
};

// Largest body of one record; longer data goes on in CONTINUE records.
constexpr qsizetype MaxRecordBody = 8224;

constexpr int MaxSheetName = 31;
constexpr int MinFittedWidth = 8;
constexpr int MaxFittedWidth = 60;

// Index 4 does not exist in BIFF: the fifth FONT record is font 5.
constexpr quint16 BoldFont = 5;
// XFs 0-14 are the style XFs and 15 the default cell XF every workbook
// carries; ours follow, one per weight and horizontal alignment.
constexpr quint16 DefaultCellXf = 15;
constexpr quint16 FirstOwnXf = 16;

class Stream
{
public:
    QByteArray bytes;

    qsizetype size() const { return bytes.size(); }
    void u8(quint8 v) { bytes.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    void zeros(qsizetype n) { bytes.append(n, '\0'); }

    // Starts a record whose length is filled in by end().
    qsizetype begin(quint16 type)
    {
        const qsizetype at = size();
        u16(type);
        u16(0);
        return at;
    }
    void end(qsizetype at) { qToLittleEndian(quint16(size() - at - 4), bytes.data() + at + 2); }
    void patch32(qsizetype at, quint32 v) { qToLittleEndian(v, bytes.data() + at); }
};

bool needsWideChars(QStringView s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// Characters of a string, one byte each when all fit in Latin-1 (the
// "compressed" form), else UTF-16LE.
void putChars(Stream &s, QStringView text, bool wide)
{
    for (QChar c : text) {
        if (wide)
            s.u16(c.unicode());
        else
            s.u8(quint8(c.unicode()));
    }
}

// ShortXLUnicodeString: 8-bit length, flags, characters.
void putShortString(Stream &s, QStringView text)
{
    const bool wide = needsWideChars(text);
    s.u8(quint8(text.size()));
    s.u8(wide ? 1 : 0);
    putChars(s, text, wide);
}

// Cuts to at most max UTF-16 units without splitting a surrogate pair.
QString cut(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    int n = max;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

class StringTable
{
public:
    quint32 add(const QString &text)
    {
        ++m_references;
        const auto found = m_index.constFind(text);
        if (found != m_index.constEnd())
            return *found;
        const quint32 i = quint32(m_strings.size());
        m_index.insert(text, i);
        m_strings.append(text);
        return i;
    }
    const QList<QString> &strings() const { return m_strings; }
    quint32 references() const { return m_references; }

private:
    QHash<QString, quint32> m_index;
    QList<QString> m_strings;
    quint32 m_references = 0;
};

struct Cell
{
    quint32 string;
    quint16 row;
    quint16 column;
    quint16 xf;
};

struct Sheet
{
    QString name;
    std::vector<Cell> cells; // by row, then column
    std::vector<int> widths; // characters; 0 leaves the default width
};

quint8 horizontalCode(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return 3;
    if (a & Qt::AlignHCenter)
        return 2;
    if (a & (Qt::AlignLeft | Qt::AlignJustify))
        return 1;
    return 0;
}

quint16 cellXf(bool bold, Qt::Alignment alignment)
{
    return quint16(FirstOwnXf + (bold ? 4 : 0) + horizontalCode(alignment));
}

// Keeps the widest text of each column, so columns can be fitted.
class WidthFitter
{
public:
    explicit WidthFitter(int columns) : m_longest(size_t(columns), 0) {}
    void see(int column, const QString &text, bool bold)
    {
        if (size_t(column) >= m_longest.size())
            m_longest.resize(size_t(column) + 1, 0);
        const int length = int(qMin<qsizetype>(text.size(), MaxFittedWidth)) + (bold ? 1 : 0);
        m_longest[size_t(column)] = qMax(m_longest[size_t(column)], length);
    }
    std::vector<int> widths(const QList<int> &given = {}) const
    {
        std::vector<int> w(qMax(m_longest.size(), size_t(given.size())), 0);
        for (size_t c = 0; c < w.size(); ++c) {
            const int fixed = given.value(qsizetype(c));
            if (fixed > 0)
                w[c] = qMin(fixed, 255);
            else if (c < m_longest.size() && m_longest[c] > 0)
                w[c] = std::clamp(m_longest[c] + 2, MinFittedWidth, MaxFittedWidth);
        }
        return w;
    }

private:
    std::vector<int> m_longest;
};

bool isForbiddenInSheetName(QChar c)
{
    return c.unicode() < 0x20 || QStringView(u"[]:*?/\\").contains(c);
}

// Excel refuses names longer than 31 characters, with []:*?/\, starting or
// ending with an apostrophe, equal to another sheet's name in any case, or
// equal to "History", which it keeps for itself.
QList<QString> sheetNames(const QList<XlsSheet> &sheets)
{
    QList<QString> names;
    QSet<QString> taken{QStringLiteral("history")};
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        QString name;
        for (QChar c : sheets.at(i).name)
            if (!isForbiddenInSheetName(c))
                name += c;
        while (name.startsWith(u'\''))
            name.remove(0, 1);
        name = cut(name.trimmed(), MaxSheetName);
        while (name.endsWith(u'\''))
            name.chop(1);
        name = name.trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Plan%1").arg(i + 1);
        const QString base = name;
        for (int n = 2; taken.contains(name.toLower()); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            name = cut(base, MaxSheetName - int(suffix.size())) + suffix;
        }
        taken.insert(name.toLower());
        names.append(name);
    }
    return names;
}

void record(Stream &s, quint16 type, std::initializer_list<quint16> words)
{
    const qsizetype at = s.begin(type);
    for (quint16 w : words)
        s.u16(w);
    s.end(at);
}

void writeBof(Stream &s, quint16 kind)
{
    const qsizetype at = s.begin(RecBof);
    s.u16(0x0600); // BIFF8
    s.u16(kind);
    s.u16(0x0DBB); // build and year of the Excel 97 that wrote the format
    s.u16(0x07CC);
    s.u32(0);      // file history
    s.u32(0x0006); // lowest version that can read the file: BIFF8
    s.end(at);
}

void writeFont(Stream &s, bool bold, bool italic)
{
    const qsizetype at = s.begin(RecFont);
    s.u16(200);               // 10 points, in twips
    // Bit 0 repeats the weight: ignored by current Excel, still read by
    // older programs and by xlrd.
    s.u16(quint16((bold ? 0x0001 : 0) | (italic ? 0x0002 : 0)));
    s.u16(0x7FFF);            // automatic colour
    s.u16(bold ? 700 : 400);  // weight
    s.u16(0);                 // neither super- nor subscript
    s.u8(0);                  // no underline
    s.u8(0);                  // family
    s.u8(0);                  // character set: the strings are Unicode anyway
    s.u8(0);
    putShortString(s, u"Arial");
    s.end(at);
}

// typeProt: bit 0 locked, bit 2 style XF, bits 4-15 the parent style (0xFFF
// for a style XF). used: which attributes a cell XF sets itself instead of
// taking them from its style (font 0x08, alignment 0x10); for a style XF,
// set bits mark attributes the style leaves alone.
void writeXf(Stream &s, quint16 font, quint16 typeProt, quint8 horizontal, quint8 used)
{
    const qsizetype at = s.begin(RecXf);
    s.u16(font);
    s.u16(0);                          // number format "General"
    s.u16(typeProt);
    s.u8(quint8(0x20 | horizontal));   // vertically at the bottom
    s.u8(0);                           // no rotation
    s.u8(0);                           // no indent
    s.u8(used);
    s.u32(0);                          // no borders
    s.u32(0);
    s.u16(0x20C0);                     // no fill: pattern colours 64 and 65
    s.end(at);
}

void writeGlobals(Stream &s, const QList<QString> &names, QList<qsizetype> *sheetOffsets)
{
    writeBof(s, 0x0005);
    record(s, RecCodePage, {1200}); // strings are UTF-16
    record(s, RecWindow1, {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258});
    record(s, RecDateMode, {0});
    record(s, RecPrecision, {1});
    record(s, RecBookBool, {0});

    writeFont(s, false, false); // 0
    writeFont(s, true, false);  // 1
    writeFont(s, false, true);  // 2
    writeFont(s, true, true);   // 3
    writeFont(s, true, false);  // 5: bold cells

    writeXf(s, 0, 0xFFF5, 0, 0x00); // 0: style "Normal"
    for (quint16 font : {1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        writeXf(s, font, 0xFFF5, 0, 0xF4);
    writeXf(s, 0, 0x0001, 0, 0x00); // 15: default cell
    for (bool bold : {false, true})
        for (quint8 h = 0; h < 4; ++h)
            writeXf(s, bold ? BoldFont : 0, 0x0001, h, quint8((bold ? 0x08 : 0) | (h ? 0x10 : 0)));

    const qsizetype style = s.begin(RecStyle);
    s.u16(0x8000); // built in, XF 0
    s.u8(0);       // "Normal"
    s.u8(0xFF);
    s.end(style);

    for (const QString &name : names) {
        const qsizetype at = s.begin(RecBoundSheet);
        sheetOffsets->append(s.size());
        s.u32(0); // the sheet's BOF position, patched once it is known
        s.u16(0); // visible worksheet
        putShortString(s, name);
        s.end(at);
    }
}

// The shared strings. A string's header (length and flags) never leaves its
// record; characters that do not fit go on in a CONTINUE record, which
// starts with the flags byte again, and no character, nor surrogate pair, is
// split. EXTSST then points at every bucket's first string so Excel can find
// strings without reading the whole table.
void writeStringTable(Stream &s, const StringTable &table)
{
    const QList<QString> &strings = table.strings();
    const quint32 unique = quint32(strings.size());
    const quint32 bucket = qMax<quint32>(8, (unique + 127) / 128);
    struct Pointer
    {
        quint32 position;
        quint16 offset;
    };
    QList<Pointer> pointers;

    qsizetype at = s.begin(RecSst);
    s.u32(table.references());
    s.u32(unique);
    const auto room = [&] { return MaxRecordBody - (s.size() - at - 4); };
    const auto next = [&] {
        s.end(at);
        at = s.begin(RecContinue);
    };

    for (quint32 i = 0; i < unique; ++i) {
        const QString &text = strings.at(qsizetype(i));
        const bool wide = needsWideChars(text);
        const qsizetype unit = wide ? 2 : 1;
        if (room() < 3 + (text.isEmpty() ? 0 : unit))
            next();
        if (i % bucket == 0)
            pointers.append({quint32(s.size()), quint16(s.size() - at)});
        s.u16(quint16(text.size()));
        s.u8(wide ? 1 : 0);
        qsizetype done = 0;
        while (done < text.size()) {
            qsizetype n = qMin(room() / unit, text.size() - done);
            if (n > 0 && done + n < text.size() && text.at(done + n - 1).isHighSurrogate())
                --n;
            if (n == 0) {
                next();
                s.u8(wide ? 1 : 0);
                continue;
            }
            putChars(s, QStringView(text).mid(done, n), wide);
            done += n;
        }
    }
    s.end(at);

    at = s.begin(RecExtSst);
    s.u16(quint16(bucket));
    for (const Pointer &p : pointers) {
        s.u32(p.position);
        s.u16(p.offset);
        s.u16(0);
    }
    s.end(at);
}

void writeSheet(Stream &s, const Sheet &sheet, bool first)
{
    writeBof(s, 0x0010);
    record(s, RecDefColWidth, {8});
    for (size_t c = 0; c < sheet.widths.size(); ++c) {
        if (sheet.widths[c] <= 0)
            continue;
        record(s, RecColInfo, {quint16(c), quint16(c), quint16(sheet.widths[c] * 256), DefaultCellXf, 0, 0});
    }

    quint32 firstRow = 0, lastRow = 0;
    quint16 firstColumn = 0, lastColumn = 0;
    if (!sheet.cells.empty()) {
        firstRow = sheet.cells.front().row;
        lastRow = quint32(sheet.cells.back().row) + 1;
        firstColumn = 0xFFFF;
        for (const Cell &c : sheet.cells) {
            firstColumn = qMin(firstColumn, c.column);
            lastColumn = qMax(lastColumn, quint16(c.column + 1));
        }
    }
    const qsizetype dim = s.begin(RecDimensions);
    s.u32(firstRow);
    s.u32(lastRow);
    s.u16(firstColumn);
    s.u16(lastColumn);
    s.u16(0);
    s.end(dim);

    for (const Cell &c : sheet.cells) {
        s.u16(RecLabelSst);
        s.u16(10);
        s.u16(c.row);
        s.u16(c.column);
        s.u16(c.xf);
        s.u32(c.string);
    }

    // Grid lines, headers, zeros, outline symbols; the first sheet is the
    // selected and shown one.
    const qsizetype w2 = s.begin(RecWindow2);
    s.u16(first ? 0x06B6 : 0x00B6);
    s.u16(0);    // top row
    s.u16(0);    // left column
    s.u16(0x40); // grid line colour: automatic
    s.u16(0);
    s.u16(0);    // zoom of the page break preview: default
    s.u16(0);    // zoom of the normal view: default
    s.u32(0);
    s.end(w2);

    record(s, RecEof, {});
}

bool writeWorkbook(QIODevice *device, const std::vector<Sheet> &sheets, const StringTable &strings, QString *error)
{
    Stream s;
    qsizetype cells = 0;
    for (const Sheet &sheet : sheets)
        cells += qsizetype(sheet.cells.size());
    s.bytes.reserve(4096 + cells * 14);

    QList<QString> names;
    for (const Sheet &sheet : sheets)
        names.append(sheet.name);
    QList<qsizetype> offsets;
    writeGlobals(s, names, &offsets);
    writeStringTable(s, strings);
    record(s, RecEof, {});

    for (size_t i = 0; i < sheets.size(); ++i) {
        s.patch32(offsets.at(qsizetype(i)), quint32(s.size()));
        writeSheet(s, sheets[i], i == 0);
    }

    // Readers stop at each substream's EOF, so trailing zeros are harmless;
    // they keep the stream out of the compound file's mini stream.
    if (s.size() < CompoundFile::MinimumStreamSize)
        s.zeros(CompoundFile::MinimumStreamSize - s.size());
    return CompoundFile::write(device, QStringLiteral("Workbook"), s.bytes, error);
}

} // namespace

bool XlsWriter::write(QIODevice *device, const TableSource &table)
{
    m_error.clear();
    const int columns = table.columnCount();
    if (columns > MaxColumns) {
        m_error = QStringLiteral("A tabela tem %1 colunas; uma planilha do Excel comporta no máximo %2.")
                      .arg(columns)
                      .arg(MaxColumns);
        return false;
    }
    const int rows = qMax(0, table.rowCount());
    // Every sheet starts with the captions, leaving the rest for the rows.
    constexpr int rowsPerSheet = MaxRows - 1;
    const int sheetCount = qMax(1, (rows + rowsPerSheet - 1) / rowsPerSheet);

    QList<QString> captions;
    std::vector<quint16> captionXf, textXf;
    for (int c = 0; c < columns; ++c) {
        captions.append(cut(table.caption(c), MaxTextLength));
        captionXf.push_back(cellXf(true, table.alignment(c)));
        textXf.push_back(cellXf(false, table.alignment(c)));
    }

    StringTable strings;
    std::vector<Sheet> sheets(static_cast<size_t>(sheetCount));
    for (int n = 0; n < sheetCount; ++n) {
        Sheet &sheet = sheets[size_t(n)];
        sheet.name = QStringLiteral("Plan%1").arg(n + 1);
        WidthFitter fitter(columns);
        const int first = n * rowsPerSheet;
        const int last = qMin(rows, first + rowsPerSheet);
        sheet.cells.reserve(size_t(last - first + 1) * size_t(columns));
        const auto add = [&](int row, int column, const QString &text, bool bold, quint16 xf) {
            if (text.isEmpty())
                return;
            sheet.cells.push_back({strings.add(text), quint16(row), quint16(column), xf});
            fitter.see(column, text, bold);
        };
        for (int c = 0; c < columns; ++c)
            add(0, c, captions.at(c), true, captionXf[size_t(c)]);
        for (int r = first; r < last; ++r)
            for (int c = 0; c < columns; ++c)
                add(r - first + 1, c, cut(table.text(r, c), MaxTextLength), false, textXf[size_t(c)]);
        sheet.widths = fitter.widths();
    }
    return writeWorkbook(device, sheets, strings, &m_error);
}

bool XlsWriter::write(QIODevice *device, const QList<XlsSheet> &given)
{
    m_error.clear();
    QList<XlsSheet> input = given;
    if (input.isEmpty())
        input.append(XlsSheet{});
    const QList<QString> names = sheetNames(input);

    StringTable strings;
    std::vector<Sheet> sheets(size_t(input.size()));
    for (qsizetype n = 0; n < input.size(); ++n) {
        const XlsSheet &from = input.at(n);
        Sheet &sheet = sheets[size_t(n)];
        sheet.name = names.at(n);

        std::vector<const XlsCell *> order;
        order.reserve(size_t(from.cells.size()));
        for (const XlsCell &c : from.cells) {
            if (c.row < 0 || c.row >= MaxRows || c.column < 0 || c.column >= MaxColumns) {
                m_error = QStringLiteral("A célula da linha %1, coluna %2 da planilha \"%3\" está fora dos "
                                         "limites do Excel (%4 linhas e %5 colunas).")
                              .arg(c.row + 1)
                              .arg(c.column + 1)
                              .arg(sheet.name)
                              .arg(MaxRows)
                              .arg(MaxColumns);
                return false;
            }
            order.push_back(&c);
        }
        std::stable_sort(order.begin(), order.end(), [](const XlsCell *a, const XlsCell *b) {
            return a->row != b->row ? a->row < b->row : a->column < b->column;
        });

        WidthFitter fitter(0);
        for (size_t i = 0; i < order.size(); ++i) {
            const XlsCell &c = *order[i];
            if (i + 1 < order.size() && order[i + 1]->row == c.row && order[i + 1]->column == c.column)
                continue; // replaced by a later cell
            const QString text = cut(c.text, MaxTextLength);
            if (text.isEmpty())
                continue;
            sheet.cells.push_back({strings.add(text), quint16(c.row), quint16(c.column), cellXf(c.bold, c.alignment)});
            fitter.see(c.column, text, c.bold);
        }
        sheet.widths = fitter.widths(from.columnWidths.mid(0, MaxColumns));
    }
    return writeWorkbook(device, sheets, strings, &m_error);
}
