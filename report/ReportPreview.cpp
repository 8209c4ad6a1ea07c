/*
 * Shows a laid-out report page by page in a modal window, prints it and saves it to a file. The
 * window owns the document and the state of the view: current page, zoom and fitting mode.
 * Buttons, spin box, zoom list and shortcuts change that state through setCurrentPage, setZoom or
 * setFit. These run applyZoom, which works out the scale and hands page and zoom to the page
 * widget, and then syncControls, which brings the tool bar back in line. That order matters,
 * because syncControls reads the zoom that applyZoom may just have computed. Printing and saving
 * work on the whole document, not on what is painted.
 */
#include "ReportPreview.h"

#include "Application.h"
#include "Failure.h"
#include "FileDialogs.h"
#include "MessageBox.h"
#include "ReportRender.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using ReportExport::Format;

// One page on screen, white on the scroll area's grey with a thin shadow.
class ReportPageView : public QWidget
{
public:
    // Grey margin in pixels on each side of the sheet. It doesn't scale with the zoom, and
    // applyZoom subtracts it when fitting, so both must use this constant.
    static constexpr int Gap = 12;

    // Keeps a reference to the document, not a copy, so the caller's object must outlive all
    // painting.
    explicit ReportPageView(const ReportModel::Document &doc, QWidget *parent) : QWidget(parent), m_doc(doc)
    {
        setObjectName(QStringLiteral("pagina"));
        // Qt no longer clears the background before a paint, so paintEvent has to fill the whole
        // widget itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Hides QWidget::show() and doesn't make the widget visible: it picks the zero-based page and
    // the scale, resizes and repaints.
    void show(int page, qreal zoom)
    {
        m_page = page;
        m_zoom = zoom;
        const QSizeF paper = m_doc.paperPixels * zoom;
        // Rounded up so that a fraction of a pixel isn't cut off: paper 793.7 wide at zoom 1.5 is
        // 1190.55, hence 1191 plus 24 of margin, 1215 in all. The fixed size is what the scroll
        // area scrolls over.
        setFixedSize(qCeil(paper.width()) + 2 * Gap, qCeil(paper.height()) + 2 * Gap);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        // The index is -1 until the first show(), and a document without pages has no valid index;
        // both leave just the grey.
        if (m_page < 0 || m_page >= m_doc.pageCount())
            return;
        const QSizeF paper = m_doc.paperPixels * m_zoom;
        const QRectF sheet(Gap, Gap, paper.width(), paper.height());
        // The shadow is the same rectangle moved by 3 pixels, which stays inside the 12-pixel gap.
        // It has to come before the white sheet, which covers all but its right and bottom edges.
        p.fillRect(sheet.translated(3, 3), QColor(60, 60, 60));
        p.fillRect(sheet, Qt::white);
        p.translate(Gap, Gap);
        // Set after the translation, so it is in sheet coordinates: nothing drawn for the page can
        // spill onto the shadow or the margin.
        p.setClipRect(QRectF(QPointF(0, 0), paper));
        // Exceptions must not travel through Qt's event delivery, so a Failure ends here and its
        // message is drawn on the sheet.
        try {
            ReportRender::paintPage(p, m_doc, m_page, m_zoom);
        } catch (const Failure &f) {
            // The rows it was made from are gone; a paint cannot ask.
            p.setPen(Qt::black);
            p.drawText(QRectF(QPointF(0, 0), paper), Qt::AlignCenter | Qt::TextWordWrap, f.message());
        }
    }

private:
    const ReportModel::Document &m_doc;
    int m_page = -1;
    qreal m_zoom = 1;
};

namespace {

// One entry of the zoom list: either a fixed scale with fit None, or a fitting mode whose scale
// applyZoom computes from the window.
struct ZoomChoice
{
    const char16_t *text;
    qreal zoom; // 0 for the fitting modes
    ReportPreview::Fit fit;
};

// The zoom combo box is filled in this order and its index is used directly as an index here, so
// entries can be added or moved in this table alone.
const ZoomChoice kZooms[] = {
    {u"Página inteira", 0, ReportPreview::Fit::WholePage},
    {u"Largura da página", 0, ReportPreview::Fit::Width},
    {u"50%", 0.5, ReportPreview::Fit::None},
    {u"75%", 0.75, ReportPreview::Fit::None},
    {u"100%", 1.0, ReportPreview::Fit::None},
    {u"150%", 1.5, ReportPreview::Fit::None},
    {u"200%", 2.0, ReportPreview::Fit::None},
};

// Builds one tool bar button. A key named in the hint is only text; the key itself is bound by the
// shortcuts in the constructor.
QToolButton *tool(QWidget *parent, const char *name, const QString &text, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// The document is moved into m_doc, so the body must read m_doc and not the emptied parameter.
ReportPreview::ReportPreview(ReportModel::Document doc, QWidget *parent, SaveOptions save)
    : QDialog(parent), m_doc(std::move(doc)), m_save(std::move(save))
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Visualização de Impressão - ") + m_doc.title);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("barra"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    btnPrimeira = tool(bar, "btnPrimeira", QStringLiteral("Primeira"), QStringLiteral("Primeira página (Home)"),
                       QStyle::SP_MediaSkipBackward);
    btnAnterior = tool(bar, "btnAnterior", QStringLiteral("Anterior"), QStringLiteral("Página anterior (Page Up)"),
                       QStyle::SP_MediaSeekBackward);
    edtPagina = new QSpinBox(bar);
    edtPagina->setObjectName(QStringLiteral("edtPagina"));
    edtPagina->setToolTip(QStringLiteral("Ir para a página"));
    edtPagina->setPrefix(QStringLiteral("Página "));
    // Without this a typed 12 would first jump to page 1; now the value is reported when Enter is
    // pressed or the field loses focus.
    edtPagina->setKeyboardTracking(false);
    lblPaginas = new QLabel(bar);
    lblPaginas->setObjectName(QStringLiteral("lblPaginas"));
    btnProxima = tool(bar, "btnProxima", QStringLiteral("Próxima"), QStringLiteral("Próxima página (Page Down)"),
                      QStyle::SP_MediaSeekForward);
    btnUltima = tool(bar, "btnUltima", QStringLiteral("Última"), QStringLiteral("Última página (End)"),
                     QStyle::SP_MediaSkipForward);
    cbxZoom = new QComboBox(bar);
    cbxZoom->setObjectName(QStringLiteral("cbxZoom"));
    cbxZoom->setToolTip(QStringLiteral("Zoom"));
    for (const ZoomChoice &z : kZooms)
        cbxZoom->addItem(QString::fromUtf16(z.text));
    btnImprimir = tool(bar, "btnImprimir", QStringLiteral("Imprimir"), QStringLiteral("Imprimir o relatório (Ctrl+P)"),
                       QStyle::SP_FileDialogDetailedView);
    btnSalvar = tool(bar, "btnSalvar", QStringLiteral("Salvar"), QStringLiteral("Salvar o relatório em arquivo (Ctrl+S)"),
                     QStyle::SP_DialogSaveButton);
    btnFechar = tool(bar, "btnFechar", QStringLiteral("Fechar"), QStringLiteral("Fechar a visualização (Esc)"),
                     QStyle::SP_DialogCloseButton);
    for (QWidget *w : std::initializer_list<QWidget *>{btnPrimeira, btnAnterior, edtPagina, lblPaginas, btnProxima,
                                                        btnUltima, cbxZoom, btnImprimir, btnSalvar})
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(btnFechar);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setBackgroundRole(QPalette::Dark);
    // Gets the member, which lives as long as the window, because the view stores only a
    // reference.
    m_view = new ReportPageView(m_doc, scroll);
    scroll->setWidget(m_view);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);

    // Set before valueChanged is connected below, so adjusting the range can't call setCurrentPage
    // on a half-built window.
    edtPagina->setRange(pageCount() > 0 ? 1 : 0, std::max(1, pageCount()));
    lblPaginas->setText(QStringLiteral(" de %1").arg(pageCount()));

    connect(btnPrimeira, &QToolButton::clicked, this, [this] { setCurrentPage(0); });
    connect(btnAnterior, &QToolButton::clicked, this, [this] { setCurrentPage(m_page - 1); });
    connect(btnProxima, &QToolButton::clicked, this, [this] { setCurrentPage(m_page + 1); });
    connect(btnUltima, &QToolButton::clicked, this, [this] { setCurrentPage(pageCount() - 1); });
    // The spin box counts from 1, m_page from 0.
    connect(edtPagina, &QSpinBox::valueChanged, this, [this](int v) { setCurrentPage(v - 1); });
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // syncControls can select an entry without changing the zoom again.
    connect(cbxZoom, &QComboBox::activated, this, [this](int i) {
        if (kZooms[i].fit == Fit::None)
            setZoom(kZooms[i].zoom);
        else
            setFit(kZooms[i].fit);
    });
    connect(btnImprimir, &QToolButton::clicked, this, guarded([this] { btnImprimirClick(); }));
    connect(btnSalvar, &QToolButton::clicked, this, guarded([this] { btnSalvarClick(); }));
    connect(btnFechar, &QToolButton::clicked, this, &QDialog::accept);

    // Shortcuts rather than key presses: the scroll area would take the
    // paging keys for itself.
    auto shortcut = [this](QKeySequence keys, auto slot) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_PageDown), [this] { setCurrentPage(m_page + 1); });
    shortcut(QKeySequence(Qt::Key_PageUp), [this] { setCurrentPage(m_page - 1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { setCurrentPage(0); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_End), [this] { setCurrentPage(pageCount() - 1); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { setCurrentPage(0); });
    shortcut(QKeySequence(Qt::Key_End), [this] { setCurrentPage(pageCount() - 1); });
    shortcut(QKeySequence::Print, guarded([this] { btnImprimirClick(); }));
    shortcut(QKeySequence::Save, guarded([this] { btnSalvarClick(); }));
    // Steps start from the zoom in effect, also when it came from a fitting mode: a page fitted at
    // 1.2 goes to 1.5, and setZoom switches the fitting off.
    shortcut(QKeySequence::ZoomIn, [this] { setZoom(m_zoom * 1.25); });
    shortcut(QKeySequence::ZoomOut, [this] { setZoom(m_zoom / 1.25); });

    resize(1100, 760);
    // A roll receipt fitted to the window's width would be shown several
    // times its size; it comes up at one and a half times it instead.
    if (m_doc.paperMm.width() > 0 && m_doc.paperMm.width() < 120)
        setZoom(1.5);
    else
        setFit(Fit::Width);
    syncControls();
}

// Accepts any index and clamps it, so the buttons and keys can pass m_page - 1 or m_page + 1
// unchecked: Page Up on the first page asks for -1 and stays at 0. The inner max keeps the upper
// bound from falling below the lower one when there are no pages.
void ReportPreview::setCurrentPage(int page)
{
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    // Only a real change of page goes back to the top; asking for the page already shown keeps the
    // scroll position.
    if (page != m_page) {
        m_page = page;
        scroll->verticalScrollBar()->setValue(0);
    }
    applyZoom();
    syncControls();
}

// Sets a fixed scale between 10% and 800%. Fitting is turned off first, otherwise applyZoom would
// overwrite the value at once.
void ReportPreview::setZoom(qreal zoom)
{
    m_fit = Fit::None;
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    applyZoom();
    syncControls();
}

// The mode stays in force after this call: resizeEvent recomputes the scale for as long as it
// isn't None.
void ReportPreview::setFit(Fit fit)
{
    m_fit = fit;
    applyZoom();
    syncControls();
}

// Recomputes m_zoom when a fitting mode is on, leaves it alone otherwise, and passes page and zoom
// to the view. It is also the step that makes a new page appear, so setCurrentPage needs it even
// if the zoom stays the same.
void ReportPreview::applyZoom()
{
    const QSizeF paper = m_doc.paperPixels;
    // Empty paper would mean dividing by zero below; the previous zoom is then kept.
    if (m_fit != Fit::None && !paper.isEmpty()) {
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Room for the vertical scroll bar is set aside whether or not it is showing, so its
        // appearing doesn't alter the fitted width. With a scroll area 1100 wide and a bar of 16,
        // 1100 - 24 - 16 - 4 leaves 1056; paper 800 wide then gets a zoom of 1.32.
        const QSize room = scroll->size() - QSize(2 * ReportPageView::Gap + scrollBar + 4, 2 * ReportPageView::Gap + 4);
        const qreal byWidth = room.width() / paper.width();
        const qreal byHeight = (room.height() + scrollBar) / paper.height();
        // The floor of 0.1 also covers a window so small that the room is zero or negative.
        m_zoom = std::max(0.1, m_fit == Fit::Width ? byWidth : std::min(byWidth, byHeight));
    }
    m_view->show(m_page, m_zoom);
}

// Derives the state of the tool bar from m_page, m_fit and m_zoom; it changes none of them.
void ReportPreview::syncControls()
{
    const bool any = pageCount() > 0;
    btnPrimeira->setEnabled(any && m_page > 0);
    btnAnterior->setEnabled(any && m_page > 0);
    btnProxima->setEnabled(any && m_page + 1 < pageCount());
    btnUltima->setEnabled(any && m_page + 1 < pageCount());
    // Keeps setValue from emitting valueChanged, which would call setCurrentPage again from within
    // its own update.
    const QSignalBlocker block(edtPagina);
    edtPagina->setValue(m_page + 1);
    for (int i = 0; i < int(std::size(kZooms)); ++i) {
        // Repeated steps of 1.25 leave rounding errors, so fixed zooms are compared approximately:
        // going in and out again from 1.0 still finds the 100% entry. In a fitting mode only the
        // mode counts, whatever scale it gave.
        const bool match = m_fit == Fit::None ? (kZooms[i].fit == Fit::None && qFuzzyCompare(kZooms[i].zoom, m_zoom))
                                              : kZooms[i].fit == m_fit;
        if (match) {
            cbxZoom->setCurrentIndex(i);
            return;
        }
    }
    // A zoom outside the table, such as 1.25 after one step in from 100%, has no entry; with
    // nothing selected the box shows the placeholder, here 125%.
    cbxZoom->setCurrentIndex(-1);
    cbxZoom->setPlaceholderText(QStringLiteral("%1%").arg(qRound(m_zoom * 100)));
}

void ReportPreview::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A fixed zoom doesn't depend on the window. The tool bar needs no update, since in a fitting
    // mode the zoom list shows the mode and not the percentage.
    if (m_fit != Fit::None)
        applyZoom();
}

void ReportPreview::btnImprimirClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_doc.title);
    // Only the starting value for the dialog, taken from the paper's proportions; square paper
    // counts as portrait.
    printer.setPageOrientation(m_doc.paperMm.width() > m_doc.paperMm.height() ? QPageLayout::Landscape
                                                                              : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("dlgImprimir"));
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    dialog.setMinMax(1, std::max(1, pageCount()));
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage
                      | QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintToFile);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Which page is current is known only to this window, so the choice is turned into a range of
    // one page, counted from 1: index 4 becomes 5 to 5.
    if (printer.printRange() == QPrinter::CurrentPage) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(m_page + 1, m_page + 1);
    }
    if (!ReportRender::print(printer, m_doc))
        Msg::error(QStringLiteral("Não foi possível imprimir o relatório na impressora \"%1\".").arg(printer.printerName()));
}

// Builds a filter in the form Qt's file dialogs use, the name followed by the patterns in
// parentheses: suffixes a and b give "Name (*.a *.b)". formatOfFilter compares against this exact
// text.
QString ReportPreview::filterFor(Format format)
{
    const ReportExport::FormatInfo &i = ReportExport::info(format);
    QStringList patterns;
    for (const QString &s : i.suffixes)
        patterns << QStringLiteral("*.") + s;
    return QStringLiteral("%1 (%2)").arg(i.displayName, patterns.join(u' '));
}

// Undoes filterFor by building the filter of each format and comparing; a text that matches none
// counts as PDF.
Format ReportPreview::formatOfFilter(const QString &filter)
{
    for (const ReportExport::FormatInfo &i : ReportExport::formats())
        if (filter == filterFor(i.format))
            return i.format;
    return Format::Pdf;
}

// Asks for a name and a format and writes the file; with pdfOnly set, savePdfOnly takes over with
// its own dialog.
void ReportPreview::btnSalvarClick()
{
    if (m_save.pdfOnly) {
        savePdfOnly();
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Salvar Como"));
    dialog.setObjectName(QStringLiteral("dlgSalvar"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const ReportExport::FormatInfo &i : ReportExport::formats())
        filters << filterFor(i.format);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filterFor(Format::Pdf));
    dialog.setDefaultSuffix(ReportExport::info(Format::Pdf).suffixes.first());
    // The default suffix has to follow the filter, otherwise a name typed without a suffix would
    // still get the PDF one set above, and the check of the suffix below would then choose PDF
    // over the selected filter.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(ReportExport::info(formatOfFilter(filter)).suffixes.first());
    });
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(QStringLiteral("Relação de Notas Emitidas"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // A name that ends in a suffix of one of the formats is saved in that
    // format, whatever filter was left selected.
    Format format = formatOfFilter(dialog.selectedNameFilter());
    // Lower case for the comparison, so a name ending in .PDF is recognised with the RTF filter
    // selected and is saved as PDF. An unknown suffix leaves the filter's format in place.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const ReportExport::FormatInfo &i : ReportExport::formats())
        if (i.suffixes.contains(suffix))
            format = i.format;
    // ReportExport::save reports trouble by throwing, so the reason is shown here and the preview
    // stays open for another try.
    try {
        ReportExport::save(m_doc, format, path);
    } catch (const Failure &f) {
        Msg::error(f.message());
    }
}

void ReportPreview::savePdfOnly()
{
    FileDialogs::SaveRequest request;
    request.title = QStringLiteral("Salvar Como");
    request.filter = filterFor(Format::Pdf) + QStringLiteral("|*.pdf");
    request.defaultSuffix = QStringLiteral("pdf");
    request.confirmOverwrite = true;
    // The caller's proposal comes first, the report's title is the fallback; either is placed in
    // the user's documents folder.
    const QString name = m_save.proposedName.isEmpty() ? m_doc.title : m_save.proposedName;
    request.proposedName = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
    QString path = FileDialogs::getSaveFileName(this, request);
    if (path.isEmpty())
        return;
    // Whatever name was typed, the file is a PDF and says so.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".pdf");
    try {
        ReportExport::save(m_doc, Format::Pdf, path);
    } catch (const Failure &f) {
        Msg::error(f.message());
    }
}

void ReportPreview::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused tool button, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *b = qobject_cast<QToolButton *>(focusWidget()); b && b->isEnabled()) {
            b->click();
            return;
        }
    }
    // Other keys go to QDialog, which closes the window on Esc. That ends it as rejected, while
    // the close button ends it as accepted.
    QDialog::keyPressEvent(event);
}
