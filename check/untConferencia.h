#pragma once

#include "Conference.h"
#include "SpedCheck.h"

#include <QDialog>

#include <atomic>
#include <optional>
#include <memory>

class DataGrid;
class DataSet;
class DateEdit;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QThread;
class QTimer;
class StatusBar;

class TfrmConferencia;
// The check window while it is open; it empties this when it goes.
extern TfrmConferencia *frmConferencia;

// "Conferência de Notas": the numbering of a company's notes in a period,
// the authenticity of each stored document, the client's EFD against the
// stored notes and the period's fiscal summary, each on its own tab with
// a grid, a summary, saving and printing. The statements wait as every
// statement does; the documents are checked on a thread of their own
// while the window stays usable, and Esc stops them. Modal; it frees
// itself when it closes.
class TfrmConferencia : public QDialog
{
    Q_OBJECT
public:
    // criteria: the company, kind and period chosen in the main window;
    // companyCaption: how the main window names the company;
    // companyCnpj: its tax number as CADASTRO holds it.
    TfrmConferencia(const Conferencia::Criteria &criteria, const QString &companyCaption, const QString &companyCnpj,
        QWidget *parent = nullptr);
    ~TfrmConferencia() override;

    QGroupBox *GroupBox1;
    QLabel *lblEmpresa;
    QLabel *Label1;
    QComboBox *cbxTipo;
    QLabel *Label2;
    DateEdit *DateEdit1;
    QLabel *Label3;
    DateEdit *DateEdit2;
    QPushButton *btnVerificar;
    QLabel *Label4;
    QLineEdit *edtArquivoSped;
    QPushButton *btnArquivoSped;

    QGroupBox *GroupBox2;
    QRadioButton *rbExcel;
    QRadioButton *rbHtml;
    QRadioButton *rbTexto;
    QPushButton *btnSalvar;
    QPushButton *btnImprimir;
    QPushButton *btnFechar;

    QTabWidget *PageControl1;
    QWidget *tabNumeracao;
    QWidget *tabDocumentos;
    QWidget *tabSped;
    QWidget *tabResumoFiscal;
    DataGrid *grdNumeracao;
    DataGrid *grdDocumentos;
    DataGrid *grdSped;
    DataGrid *grdResumoFiscal;
    QLabel *lblResumoNumeracao;
    QLabel *lblResumoDocumentos;
    QLabel *lblResumoSped;
    QLabel *lblResumoFiscal;
    StatusBar *StatusBar1;

    // The findings each grid shows.
    DataSet *Numeracao;
    DataSet *Documentos;
    DataSet *SpedFiscal;
    DataSet *ResumoFiscal;

    // While the period is read or its documents are checked.
    bool isChecking() const { return m_running; }

    void btnVerificarClick();
    void btnArquivoSpedClick();
    void btnSalvarClick();
    void btnImprimirClick();
    void FormKeyDown(int key);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Outcome
    {
        QList<Conferencia::DocumentResult> results;
        QString failure; // set when the check itself failed
        std::optional<Fiscal::Summary> summary; // absent when stopped before it was done
        std::optional<Conferencia::SpedResult> sped;  // absent without a file
        QString spedFailure; // the file refused while it was read
    };
    // The steps of the work on the thread, as the status bar names them.
    enum Phase { Documents, Summary, SpedReading, SpedNotes };
    struct Tab;

    void buildCriteria();
    void buildOptions();
    void buildTabs();
    void setInputsEnabled(bool enabled);
    void startDocuments(Conferencia::PeriodRows rows, const Conferencia::DocumentContext &context,
        std::optional<Conferencia::StoredNotes> spedNotes);
    bool readSpedOpening(Sped::Opening &opening);
    void showNumbering(const Conferencia::NumberingResult &result);
    void showProgress();
    void workerFinished();
    void showDocuments(const QList<Conferencia::DocumentResult> &results, bool interrupted);
    void showSummary(const std::optional<Fiscal::Summary> &summary);
    void showSped(const std::optional<Conferencia::SpedResult> &result, const QString &failure);
    Tab currentTab() const;
    DataGrid *currentGrid() const;
    QString currentTabName() const;

    Conferencia::Criteria m_criteria;
    QString m_companyCaption;
    QString m_companyCnpj;
    bool m_firstShow = true;
    bool m_running = false;
    bool m_closeWhenDone = false;
    QString m_lastExportName;
    // The period of the last check, as its summaries and printouts name it.
    QString m_periodText;
    QString m_spedPeriodText; // the period the EFD's 0000 gave

    std::unique_ptr<QThread> m_worker;
    Outcome m_outcome; // written by the worker, read once it has finished
    std::atomic_bool m_stop { false };
    std::atomic_int m_done { 0 };
    std::atomic<qint64> m_phaseDone { 0 };
    std::atomic<qint64> m_phaseTotal { 0 };
    std::atomic_int m_phase { Documents };
    int m_total = 0;
    QString m_spedPath; // the file of the running check; empty: none
    QTimer *m_progressTimer;
};
