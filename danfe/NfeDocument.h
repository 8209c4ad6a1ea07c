#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// An authorised NF-e or NFC-e as its DANFE and the check see it, read from
// the stored XML (nfeProc with NFe and protNFe, or a bare NFe; layouts 3.10
// and 4.00). Every fact comes from the one infNFe the signature covers, or
// from the one protNFe/infProt, as the envelope's rules place them
// (NfeEnvelope.h). Every value is the XML's text as written, so money keeps
// its cents and a quantity the decimals the issuer gave; an absent element
// is empty.
namespace Danfe {

struct Address
{
    QString logradouro; // xLgr
    QString numero;     // nro
    QString complemento; // xCpl
    QString bairro;     // xBairro
    QString municipio;  // xMun
    QString uf;         // UF
    QString cep;        // CEP
    QString fone;       // fone
};

struct Party
{
    QString cnpj; // CNPJ (may be alphanumeric) ...
    QString cpf;  // ... or CPF
    QString idEstrangeiro;
    QString nome;     // xNome
    QString fantasia; // xFant (issuer)
    QString ie;       // IE
    QString iest;     // IEST (issuer)
    QString im;       // IM (issuer)
    QString email;    // email (recipient)
    Address endereco; // enderEmit / enderDest
    QString crt;      // CRT (issuer): "3" regime normal (CST); "1", "2", "4" Simples/MEI (CSOSN)
};

struct Item
{
    QString numero;      // nItem
    QString codigo;      // cProd
    QString descricao;   // xProd
    QString ncm;         // NCM
    QString cest;        // CEST
    QString cst;         // orig + CST, or orig + CSOSN
    QString cfop;        // CFOP
    QString unidade;     // uCom
    QString quantidade;  // qCom
    QString valorUnitario; // vUnCom
    QString valorTotal;  // vProd
    QString desconto;    // vDesc
    QString frete;       // vFrete
    QString seguro;      // vSeg
    QString outras;      // vOutro
    QString baseIcms;    // ICMS vBC
    QString valorIcms;   // ICMS vICMS
    QString aliquotaIcms; // ICMS pICMS
    QString baseIcmsSt;  // ICMS vBCST
    QString icmsSt;      // ICMS vICMSST
    QString fcpSt;       // ICMS vFCPST
    QString valorIpi;    // IPI vIPI
    QString aliquotaIpi; // IPI pIPI
    QString fcp;         // ICMS vFCP
    QString aliquotaFcp; // ICMS pFCP
    QString icmsDesonerado; // ICMS vICMSDeson
    QString deduzDesoneracao; // ICMS indDeduzDeson: "0" not deducted from vNF; empty or "1" deducted
    QString ii;          // II vII
    QString ipiDevolvido; // impostoDevol/IPI/vIPIDevol
    QString informacoes; // infAdProd
};

struct Duplicata
{
    QString numero;     // nDup
    QString vencimento; // dVenc, yyyy-mm-dd
    QString valor;      // vDup
};

struct Fatura
{
    QString numero;   // nFat
    QString original; // vOrig
    QString desconto; // vDesc
    QString liquido;  // vLiq
    QList<Duplicata> duplicatas;
};

struct Totals
{
    QString baseIcms;   // vBC
    QString icms;       // vICMS
    QString icmsDesonerado; // vICMSDeson
    QString fcp;        // vFCP
    QString baseIcmsSt; // vBCST
    QString icmsSt;     // vST
    QString fcpSt;      // vFCPST
    QString produtos;   // vProd
    QString frete;      // vFrete
    QString seguro;     // vSeg
    QString desconto;   // vDesc
    QString ii;         // vII
    QString ipi;        // vIPI
    QString pis;        // vPIS
    QString cofins;     // vCOFINS
    QString outras;     // vOutro
    QString nota;       // vNF
    QString tributos;   // vTotTrib
    QString icmsUfDestino;  // vICMSUFDest
    QString icmsUfRemetente; // vICMSUFRemet
    QString fcpUfDestino;    // vFCPUFDest
    QString ipiDevolvido;    // vIPIDevol
    // The tax reform's group (IBSCBSTot); hasIbsCbs tells it was present.
    bool hasIbsCbs = false;
    QString baseIbsCbs; // vBCIBSCBS
    QString ibsUf;      // gIBSUF/vIBSUF
    QString ibsMun;     // gIBSMun/vIBSMun
    QString ibs;        // gIBS/vIBS
    QString cbs;        // gCBS/vCBS
    QString notaComIbsCbs; // vNFTot, when given
};

struct Issqn
{
    bool present = false; // ISSQNtot
    QString servicos;     // vServ
    QString base;         // vBC
    QString iss;          // vISS
};

struct Volume
{
    QString quantidade; // qVol
    QString especie;    // esp
    QString marca;      // marca
    QString numeracao;  // nVol
    QString pesoLiquido; // pesoL
    QString pesoBruto;  // pesoB
};

struct Transport
{
    QString modalidade; // modFrete, the digit
    QString cnpj;
    QString cpf;
    QString nome;
    QString ie;
    QString endereco;  // xEnder
    QString municipio; // xMun
    QString uf;
    QString placa;     // veicTransp/placa
    QString placaUf;   // veicTransp/UF
    QString rntc;      // veicTransp/RNTC
    QList<Volume> volumes;
};

struct Payment
{
    QString forma;     // tPag, two digits
    QString descricao; // xPag, when given
    QString valor;     // vPag
};

struct Protocol
{
    bool present = false; // protNFe
    QString numero;       // nProt
    QString recebimento;  // dhRecbto, as written (with its offset)
    QString status;       // cStat
    QString motivo;       // xMotivo
    QString chave;        // chNFe
    QString ambiente;     // tpAmb
    QString digestValue;  // digVal: the digest of the infNFe the authority authorised
    bool signedByAuthority = false; // protNFe carries the authority's Signature
};

struct NfeDocument
{
    QString versao;     // infNFe/@versao: "3.10" or "4.00"
    QString chave;      // the 44 digits of infNFe/@Id after "NFe"
    QString modelo;     // mod: "55" or "65"
    QString serie;
    QString numero;     // nNF
    QString naturezaOperacao; // natOp
    QString emissao;    // dhEmi, as written
    QString dataEmissao; // dEmi, the date alone of layouts before 3.10
    QString saidaEntrada; // dhSaiEnt, as written
    QString tipo;       // tpNF: "0" entrada, "1" saída
    QString ambiente;   // tpAmb: "1" produção, "2" homologação
    QString emissaoTipo; // tpEmis
    Party emitente;
    Party destinatario; // empty names for an NFC-e without consumer
    QList<Item> itens;
    Totals totais;
    Issqn issqn;
    Transport transporte;
    Fatura fatura;      // cobr; no duplicatas when absent
    QList<Payment> pagamentos; // pag/detPag
    QString troco;      // pag/vTroco
    QString informacoesFisco;  // infAdic/infAdFisco
    QString informacoesComplementares; // infAdic/infCpl
    QString qrCode;     // infNFeSupl/qrCode, exactly as stored
    QString urlChave;   // infNFeSupl/urlChave
    QString digestValue; // Signature/SignedInfo/Reference/DigestValue, as written
    Protocol protocolo;
    // The first departure from the published layout (NfeLayout.h), worded
    // for the reader; the DANFE prints it as a warning. Empty: none.
    QString layout;

    bool isNfce() const { return modelo == QLatin1String("65"); }
    bool homologacao() const { return ambiente == QLatin1String("2"); }
};

// Largest document the DANFE reads; larger ones are refused without being
// parsed.
constexpr qsizetype MaxDocumentBytes = 64 * 1024 * 1024 - 1;

struct ReadOptions
{
    bool items = true;       // false: det is stepped over (the check needs none)
    qsizetype textLimit = 0; // bytes kept of each value; 0: all of it
    bool layout = true;      // NFe and protNFe checked against the published schema of their version
};

// One streaming pass over a stored XML, in bounded memory when items are
// left out and texts are limited. Never throws for what the document holds.
struct Reading
{
    enum class Outcome { Read, Malformed, Doctype, Limit };
    Outcome outcome = Outcome::Read;
    QString limit;     // Limit: the one reached, e.g. "profundidade de 256 elementos"
    int errorLine = 0; // where a document that is not well formed broke
    int errorColumn = 0;
    QString root;      // the root element's local name
    bool isNfe = false; // the root is nfeProc or NFe of the NF-e's namespace
    bool hasInfNfe = false;
    QString id;        // infNFe/@Id as written
    QString structure; // the envelope's finding; empty: the layout's shape
    QString layout;    // the first departure from the published schema (NfeLayout.h); empty: none
    bool hasIde = false, hasEmit = false, hasIcmsTotal = false; // groups the DANFE needs
    NfeDocument doc;
};

// No DTD is ever read: one stops the pass (Outcome::Doctype), so no entity
// is declared, expanded or fetched.
Reading read(const QByteArray &xml, const ReadOptions &options = {});

// Reads a stored XML for its DANFE. Throws Failure whose message is the
// warning shown to the user when the text is empty, too large, not well
// formed, carries a DTD, is not an NF-e/NFC-e, is outside the envelope the
// signature can vouch for (the envelope's own words), or lacks a required
// group (ide, emit, det, total). A missing protNFe is allowed here; the
// caller decides.
NfeDocument parse(const QByteArray &xml);

// The characters an access key may hold: digits, and capital letters only
// in the twelve first characters of an alphanumeric CNPJ (the key's
// positions 7 to 18); its check digits, positions 19 and 20, are digits.
bool keyCharactersValid(QStringView chave);

} // namespace Danfe
