#pragma once

#include "PageModel.h"
#include "ReportExport.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolButton;

class ReportPageView;

// What the preview's "Salvar" offers: the four formats, or a PDF alone.
struct PreviewSaveOptions
{
    bool pdfOnly = false;
    QString proposedName; // file name offered, without folder or suffix
};

// The modal preview of a prepared report: page by page at a chosen zoom,
// printing through the system's print dialog, saving in the four formats
// (or as a PDF only, for a document that is a form such as a DANFE).
class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    using SaveOptions = PreviewSaveOptions;

    explicit ReportPreview(ReportModel::Document doc, QWidget *parent = nullptr, SaveOptions save = {});

    const ReportModel::Document &document() const { return m_doc; }

    int currentPage() const { return m_page; } // 0-based
    void setCurrentPage(int page);
    int pageCount() const { return m_doc.pageCount(); }

    // Zoom as a factor of the paper's size (1 = 100 %); the fitting modes
    // follow the window's size.
    enum class Fit { None, Width, WholePage };
    void setZoom(qreal zoom);
    void setFit(Fit fit);
    qreal zoom() const { return m_zoom; }

    // "Imprimir": the system's print dialog, then the chosen pages.
    void btnImprimirClick();
    // "Salvar": the file dialog with the four formats, then the file; with
    // pdfOnly, the program's save dialog offering a PDF alone.
    void btnSalvarClick();

    // The file dialog's filter for a format, and the format of a filter.
    static QString filterFor(ReportExport::Format format);
    static ReportExport::Format formatOfFilter(const QString &filter);

    QToolButton *btnPrimeira;
    QToolButton *btnAnterior;
    QSpinBox *edtPagina;
    QLabel *lblPaginas;
    QToolButton *btnProxima;
    QToolButton *btnUltima;
    QComboBox *cbxZoom;
    QToolButton *btnImprimir;
    QToolButton *btnSalvar;
    QToolButton *btnFechar;
    QScrollArea *scroll;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyZoom();
    void syncControls();
    void savePdfOnly();

    ReportModel::Document m_doc;
    SaveOptions m_save;
    ReportPageView *m_view;
    int m_page = 0;
    qreal m_zoom = 1;
    Fit m_fit = Fit::WholePage;
};
