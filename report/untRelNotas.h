#pragma once

#include "Decimal.h"

#include <QDialog>
#include <QHash>

class BandReport;
class DateEdit;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class ReportBand;
class ReportText;
class TBusyAnimation;

class TfrmRelatorio;
// The report window while it is open; it empties this when it goes.
extern TfrmRelatorio *frmRelatorio;

// Running values of the current report: reset at every run, added to by
// each detail band, read by the summary band.
extern Decimal ValorTotalNotas;
extern int TotalRegistrosNotas;

// The issued-notes report: criteria, then the preview of the NF-e notes of
// the company chosen in the main window, with their total and count.
// Modal; it frees itself when it closes.
class TfrmRelatorio : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmRelatorio(QWidget *parent = nullptr);
    ~TfrmRelatorio() override;

    QGroupBox *GroupBox1;
    QLabel *Label3;
    QComboBox *ComboBox1;
    QLabel *Label1;
    DateEdit *DateEdit1;
    QLabel *Label2;
    DateEdit *DateEdit2;
    QPushButton *cxButton3;
    QPushButton *cxButton4;
    QFrame *Panel1;
    TBusyAnimation *RxGIFAnimator1;

    BandReport *RLReport1;
    ReportBand *RLBand9;         // summary
    ReportText *RLDBText5;       // VALOR of a row
    ReportText *rllTituloRelatorio; // the run title
    ReportText *rllPeriodo;         // the period and status of the run
    ReportText *rllValorTotal;
    ReportText *rllRegistros;

    void FormShow();
    void cxButton3Click();
    void cxButton4Click();
    void FormKeyPress(QChar key);
    void FormClose();
    void RLDBText5BeforePrint(QString &text, bool &printIt);
    void RLBand9BeforePrint(bool &printIt);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildReport();
    void showBusy(bool shown);
    bool refusedAsNoDay(DateEdit *field, const QLabel *label);
    bool m_running = false;
    // What a date field held when the focus left it, if that was no day
    // of the calendar; put back once the field has rewritten it.
    QHash<DateEdit *, QString> m_leftAs;
};
