#pragma once

#include "FitLabel.h"
#include "XmlFiles.h"

#include <QWidget>

#include <optional>

class ClickableImage;
class DataGrid;
class DateEdit;
class DirectoryEdit;

class LookupComboBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class TBusyAnimation;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class StatusBar;

// Digits of the chosen company's tax number: the name of its folder when
// XML documents are saved.
extern QString CnpjDigitos;

class TfrmPrincipal;
// The main window while it exists; other windows read its texts.
extern TfrmPrincipal *frmPrincipal;

// The main window: company, search criteria, note grid, card panels.
class TfrmPrincipal : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmPrincipal(QWidget *parent = nullptr);
    ~TfrmPrincipal() override;

    // Header
    QFrame *Shape1;
    FitLabel *lblContador;
    QFrame *Shape2;
    FitLabel *Label6;

    // Search criteria
    QGroupBox *GroupBox2;
    QLabel *Label5;
    LookupComboBox *cxLookupComboBox1;
    QToolButton *SpeedButton1;
    QLabel *Label1;
    QComboBox *ComboBox1;
    QLabel *Label2;
    QLineEdit *Edit1;
    QLabel *Label3;
    DateEdit *DateEdit1;
    QLabel *Label4;
    DateEdit *DateEdit2;
    QLabel *Label9;
    QComboBox *ComboBox2;
    QPushButton *cxButton1;
    QPushButton *cxButton2;

    // Options
    QGroupBox *GroupBox3;
    QRadioButton *RadioButton3;
    QRadioButton *RadioButton4;
    QRadioButton *rb3;
    QPushButton *cxButton5;
    QPushButton *cxButton4;
    QPushButton *cxButton3;

    // Grid and notice
    QGroupBox *GroupBox1;
    DataGrid *cxgrd1;
    QGroupBox *GroupBox4;
    QLabel *lbl1;
    QLabel *Label7;
    QPushButton *btnConferencia; // beside the notice, at the panel's right end
    StatusBar *StatusBar1;

    // Busy panel and the two cards
    QFrame *Panel1;
    TBusyAnimation *RxGIFAnimator1;
    QFrame *Panel2;
    QLabel *LBLEmitente;
    QLabel *lblDoc;
    QLabel *LblEnd;
    QLabel *lblChave;
    QLabel *lblValor;
    QLabel *lblDataHora;
    QLabel *lblProtocolo;
    QLabel *lblRecibo;
    ClickableImage *Image2;
    ClickableImage *Image3;
    ClickableImage *Image7; // the card's note as its DANFE
    QFrame *Panel3;
    DirectoryEdit *DirectoryEdit1;
    ClickableImage *Image5;
    ClickableImage *Image6;

    QTimer *Timer1;
    QMenu *PopupMenu1;
    QAction *DetalheNotaFiscalEletrnica1;
    QAction *DetalhesNotaFiscal1;
    QAction *VisualizarDANFE1;
    QAction *ConferenciadeNotas1;

    // The chosen company's tax number as stored, upper-cased.
    QString CnpjEmpresa;

    void FormCreate();
    void cxButton1Click();
    // Lets through digits, backspace and Enter only.
    static bool Edit1KeyPress(QChar key);
    void FormShow();
    void FormActivate();
    void cxButton2Click();
    void cxLookupComboBox1PropertiesCloseUp();
    void SpeedButton1Click();
    void Timer1Timer();
    void cxButton4Click();
    void cxgrdbtblvwGrid1DBTableView1DblClick();
    void DetalhesNotaFiscal1Click();
    void DetalheNotaFiscalEletrnica1Click();
    // The current row's note as its DANFE, in the preview (also F4).
    void VisualizarDANFE1Click();
    // The check of the chosen company's numbering and documents (also F5
    // and the button beside the notice).
    void ConferenciadeNotas1Click();
    void Image2Click();
    void Image3Click();
    void Image7Click();
    void cxButton5Click();
    void Image5Click();
    void Image6Click();
    // Sees every key of the window first and never consumes it.
    void FormKeyDown(int key);

    // The client area the window was designed for; anchors work from it.
    static constexpr QSize designSize{956, 586};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildCriteria();
    void buildOptions();
    void buildCards();
    void showBusy(bool shown);
    void openReportWindow();
    void openPortalWindow(const QString &key);
    void resetCompanyTexts();
    void openDanfe(const XmlFiles::Note &note);
    bool m_shown = false;
    QString m_lastExportName;
    // Set while the search, the company refresh, the export or the batch
    // runs: their pending-message points must not start another of them.
    bool m_longStepRunning = false;
    bool m_batchRunning = false;
    bool m_stopBatch = false; // Esc during the batch
    // The note the card shows, which its save picture writes.
    std::optional<XmlFiles::Note> m_cardNote;
};
