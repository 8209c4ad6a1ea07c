// The EFD cross-check at a retail month's size: N C100 of own issue, each
// with its C190, against N stored notes with their XML (100,000 unless
// given). Beside it, in the same run, the floor: reading the same file
// with the EFD reader and every XML with the check's safe reader, on as
// many cores as the check uses. Printed, not asserted.

#include "BenchSupport.h"
#include "NfeDocument.h"
#include "Parallel.h"
#include "SpedCheck.h"
#include "SpedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <malloc.h>

using namespace Conferencia;

namespace {

// Builds a 44-digit key: 43 digits with the number in them twice, then a modulo 11 check digit.
// The number may have at most eight digits, because padding does not cut a longer one and the key
// would grow.
QString keyOf(int number)
{
    const QString key43 = QStringLiteral("3526121234567800019555001") + QStringLiteral("%1").arg(number, 9, 10, QChar(u'0'))
        + QStringLiteral("1") + QStringLiteral("%1").arg(number, 8, 10, QChar(u'0'));
    int total = 0, weight = 2;
    for (qsizetype i = key43.size() - 1; i >= 0; --i) {
        // Weights run 2 to 9 from the right and start again at 2. For number 1 the sum is 475, the
        // rest of the division by 11 is 2, and the check digit is 11 - 2 = 9. Rests 0 and 1 would
        // give 11 and 10, which are not single digits, so they become 0.
        total += (key43[i].unicode() - 48) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = total % 11;
    return key43 + QString::number(rest < 2 ? 0 : 11 - rest);
}

// A note of three items: two CFOPs, two rates.
QByteArray noteXml(const QString &key, int number)
{
    QByteArray dets;
    // The three arrays go together by position: each item is worth 10.00, so 18% gives 1.80, 12%
    // gives 1.20 and the last has no tax. Their sums are the totals written further down (30.00
    // and 3.00), and each item has its own C190 in the EFD that main builds. A change here has to
    // be made there too, or the check will have something to report.
    const char *cfops[] = { "5102", "5102", "5405" };
    const char *rates[] = { "18.00", "12.00", "0.00" };
    const char *icms[] = { "1.80", "1.20", "0.00" };
    for (int i = 0; i < 3; ++i)
        dets += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1%2</cProd><cEAN>7891234567895</cEAN>"
                               "<xProd>PRODUTO DE MERCADO NUMERO %1 EMBALAGEM 500G</xProd><NCM>21069090</NCM>"
                               "<CFOP>%3</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>10.00</vUnCom>"
                               "<vProd>10.00</vProd><cEANTrib>7891234567895</cEANTrib><uTrib>UN</uTrib>"
                               "<qTrib>1.0000</qTrib><vUnTrib>10.00</vUnTrib><indTot>1</indTot></prod>"
                               "<imposto><vTotTrib>3.10</vTotTrib><ICMS><ICMS00><orig>0</orig><CST>00</CST>"
                               "<modBC>3</modBC><vBC>10.00</vBC><pICMS>%4</pICMS><vICMS>%5</vICMS></ICMS00></ICMS>"
                               "<PIS><PISAliq><CST>01</CST><vBC>10.00</vBC><pPIS>0.65</pPIS><vPIS>0.07</vPIS>"
                               "</PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>10.00</vBC>"
                               "<pCOFINS>3.00</pCOFINS><vCOFINS>0.30</vCOFINS></COFINSAliq></COFINS></imposto></det>")
                    .arg(i + 1)
                    .arg(number)
                    .arg(QLatin1String(cfops[i]), QLatin1String(rates[i]), QLatin1String(icms[i]))
                    .toUtf8();
    // The items are appended after the arg calls, so their text is never searched for place
    // markers.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                          "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe%1\" versao=\"4.00\">"
                          "<ide><cUF>35</cUF><cNF>%2</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie>"
                          "<nNF>%2</nNF><dhEmi>2026-12-05T10:00:00-03:00</dhEmi><tpNF>1</tpNF></ide>"
                          "<emit><CNPJ>12345678000195</CNPJ><xNome>SUPERMERCADO EXEMPLO LTDA</xNome>"
                          "<enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100</nro><xBairro>CENTRO</xBairro>"
                          "<xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP></enderEmit><IE>110042490114</IE>"
                          "<CRT>3</CRT></emit>")
               .arg(key)
               .arg(number)
               .toUtf8()
        + dets
        + "<total><ICMSTot><vBC>30.00</vBC><vICMS>3.00</vICMS><vBCST>0.00</vBCST><vST>0.00</vST>"
          "<vProd>30.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vIPI>0.00</vIPI>"
          "<vPIS>0.21</vPIS><vCOFINS>0.90</vCOFINS><vOutro>0.00</vOutro><vNF>30.00</vNF></ICMSTot></total>"
          "<infAdic><infCpl>Documento emitido por ME ou EPP optante pelo Simples Nacional.</infCpl></infAdic>"
          "</infNFe></NFe><protNFe versao=\"4.00\"><infProt><chNFe>"
        + key.toUtf8() + "</chNFe><nProt>135260000000001</nProt><cStat>100</cStat></infProt></protNFe></nfeProc>";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    // "facts", "check" or "whole": one phase alone, in a process of its own,
    // printing its peak memory growth (what the main run compares).
    const QByteArray phase = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QTemporaryDir dir;

    StoredNotes notes;
    // Reserved at once so that the list does not move its rows while growing and leave freed
    // blocks behind before memory is measured.
    notes.nfe.reserve(n);
    qint64 xmlBytes = 0;
    QByteArray efd = "|0000|019|0|01122026|31122026|SUPERMERCADO EXEMPLO LTDA|12345678000195||SP|110042490114|"
                     "3550308|||A|1|\r\n|0001|0|\r\n|C001|0|\r\n";
    // Note and C100 are made side by side from the same number and key, with the same date and
    // amounts. The C190 come in the order 12%, 18% and 0%, while the items of the XML start with
    // 18%, so the two sides agree in content but not in order.
    for (int i = 1; i <= n; ++i) {
        DocumentRow row;
        row.chave = keyOf(i);
        row.numero = QString::number(i);
        row.tipo = QStringLiteral("APROVADA");
        row.data = QDate(2026, 12, 5);
        row.xml = noteXml(row.chave, i);
        xmlBytes += row.xml.size();
        efd += "|C100|1|0||55|00|1|" + QByteArray::number(i) + '|' + row.chave.toLatin1()
            + "|05122026|05122026|30,00|0|0,00|0|30,00|9|0|0|0|30,00|3,00|0|0|0|0,21|0,90|||\r\n"
              "|C190|000|5102|12,00|10,00|10,00|1,20|0|0|0|0||\r\n"
              "|C190|000|5102|18,00|10,00|10,00|1,80|0|0|0|0||\r\n"
              "|C190|000|5405|0,00|10,00|10,00|0,00|0|0|0|0||\r\n";
        notes.nfe.append(std::move(row));
    }
    efd += "|C990|" + QByteArray::number(4 * qint64(n) + 3) + "|\r\n|9999|" + QByteArray::number(4 * qint64(n) + 5)
        + "|\r\n";
    const QString path = dir.filePath(QStringLiteral("efd.txt"));
    {
        // The file is closed at the end of this block, which also writes out what QFile still
        // buffers; the readers below open it by its path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(efd) != efd.size())
            return 1;
    }
    // Never set: the calls below take a stop flag, and here they run to their end.
    const std::atomic_bool stop { false };
    // This is the child's side of the alone lambda below. It has built the same notes and file
    // from the same count, so what is already in memory falls before the starting point and only
    // the phase itself is measured.
    if (!phase.isEmpty()) {
        // Hands freed heap back to the system first. Otherwise the phase could fill pages that are
        // still resident, and its growth would look smaller than it is.
        malloc_trim(0);
        resetPeak();
        // Just after the reset the peak stands for the memory in use at that moment.
        const long start = peakKb();
        if (phase == "facts")
            (void)readFacts(notes.nfe, stop, {});
        else if (phase == "check")
            (void)checkSped(path, notes, stop, {});
        else if (phase == "whole")
            (void)Sped::read(path);
        else
            return 1;
        // Prints the bare number of KiB and nothing else, since the parent turns the whole output
        // into a number.
        std::printf("%ld\n", peakKb() - start);
        return 0;
    }
    std::printf("C100 %d (with 3 C190 each), EFD %.1f MB, XML %.1f MB, %d threads\n", n, efd.size() / 1e6,
        xmlBytes / 1e6, QThread::idealThreadCount());

    // Each phase's peak growth in a fresh process, three times each: within
    // one process the order of the runs decides more than the runs.
    const auto alone = [&](const char *name) {
        // Negative until a run has succeeded, so that the first result is taken as it is and the
        // later ones only when they are smaller.
        long best = -1;
        for (int run = 0; run < 3; ++run) {
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), { QString::number(n), QString::fromLatin1(name) });
            // Waits up to ten minutes. A child that does not start, takes longer or ends with
            // another code than 0 gives up the whole phase with -1; the L keeps both returns of
            // the lambda of type long, as its deduced type requires.
            if (!p.waitForFinished(600000) || p.exitCode() != 0)
                return -1L;
            const long kb = p.readAllStandardOutput().trimmed().toLong();
            best = best < 0 ? kb : std::min(best, kb);
        }
        return best;
    };
    // One after the other, nine children in all, each waited for before the next starts, so they
    // do not compete for memory.
    const long factsKb = alone("facts"), checkKb = alone("check"), wholeKb = alone("whole");
    // KiB times 1024 over the number of C100 gives bytes each: a difference of 5000 KiB over
    // 100000 C100 is 51.2 bytes.
    std::printf("memory, each phase in its own process (least of 3): the notes' facts %ld MiB; the cross-check %ld "
                "MiB, %.1f bytes a C100 beyond the facts; the file read whole %ld MiB, %.0f bytes a C100\n",
        factsKb / 1024, checkKb / 1024, double(checkKb - factsKb) * 1024.0 / n, wholeKb / 1024,
        double(wholeKb) * 1024.0 / n);
    // What the stored notes' facts take on their own, and what the file
    // read whole (every C100 kept) takes: the check streams the file, so
    // beyond the facts it should hold next to nothing per C100.
    malloc_trim(0);
    resetPeak();
    const long beforeFacts = peakKb();
    {
        const auto facts = readFacts(notes.nfe, stop, {});
        (void)facts;
    }
    // The facts are already freed here, but the peak is a high-water mark and still includes them.
    // Freeing them first keeps them out of the next measurement.
    const long factsGrowth = peakKb() - beforeFacts;
    malloc_trim(0);
    resetPeak();
    const long beforeWhole = peakKb();
    {
        const Sped::Reading whole = Sped::read(path);
        (void)whole;
    }
    const long wholeGrowth = peakKb() - beforeWhole;
    qint64 findings = -1;
    malloc_trim(0);
    resetPeak();
    const long before = peakKb();
    // The growth read after this covers all three runs, whereas findings keeps the value of the
    // last one.
    const double check = bestOf(3, [&] {
        const SpedResult r = checkSped(path, notes, stop, {});
        findings = r.findings.size();
        // At most three findings are shown, on stderr, so the table on stdout stays whole.
        for (const SpedFinding &f : r.findings.mid(0, 3))
            std::fprintf(stderr, "finding at line %lld: %s\n", f.linha, qPrintable(f.texto));
    });
    const long growth = peakKb() - before;

    std::printf("memory: cross-check %ld MiB, the notes' facts alone %ld MiB: %.1f bytes a C100 beyond them "
                "(the file read whole: %ld MiB, %.0f bytes a C100)\n",
        growth / 1024, factsGrowth / 1024, double(growth - factsGrowth) * 1024.0 / n, wholeGrowth / 1024,
        double(wholeGrowth) * 1024.0 / n);

    const double readFile = bestOf(3, [&] { (void)Sped::read(path); });
    // Each index gives back only the number of items, 3 for these notes, so the parsed documents
    // are dropped as the work goes on instead of piling up.
    const double readXml = bestOf(3, [&] {
        Danfe::ReadOptions options;
        options.textLimit = 256;
        (void)forEachIndex<int>(
            n, [&](int i) { return int(Danfe::read(notes.nfe[i].xml, options).doc.itens.size()); }, stop, {});
    });
    std::printf("cross-check        %8.1f ms  (findings %lld; peak memory growth %ld MiB)\n", check, findings,
        growth / 1024);
    std::printf("floor: read EFD    %8.1f ms\n", readFile);
    std::printf("floor: read XML    %8.1f ms\n", readXml);
    // The floors are added as if run one after the other: 1.00 means that the check costs no more
    // time than reading both sides.
    std::printf("ratio check / (EFD + XML)  %.2f\n", check / (readFile + readXml));
    // Since both sides were made to agree, any finding is an error of the check or of this data,
    // and ends with 2; 1 stands for a file not written or an unknown phase.
    return findings == 0 ? 0 : 2;
}
