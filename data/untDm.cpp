#include "untDm.h"

#include "CachedDataSet.h"
#include "SqlConnection.h"
#include "GridWording.h"
#include "SqlQuery.h"

Tdm *dm = nullptr;

namespace {

FieldDef text(const char *name, int size, bool required = false)
{
    FieldDef d{QString::fromLatin1(name), FieldType::Text, size};
    d.required = required;
    return d;
}

FieldDef centred(FieldDef d)
{
    d.alignment = Qt::AlignCenter;
    return d;
}

} // namespace

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    ConectaSite = new SqlConnection(this);
    QryManut = new SqlQuery(ConectaSite, this);

    SQLDataSet1 = new SqlQuery(ConectaSite, this);
    ClientDataSet = new CachedDataSet(SQLDataSet1, this);
    // Money reads right-aligned, as numbers do.
    FieldDef valor{QStringLiteral("VALOR"), FieldType::Decimal, 15, 2, QStringLiteral("#,###,##0.00"),
                   Qt::AlignRight | Qt::AlignVCenter};
    FieldDef data = centred(FieldDef{QStringLiteral("DATA"), FieldType::Date});
    FieldDef numero = centred(FieldDef{QStringLiteral("NUMERO"), FieldType::Decimal, 11, 0, QStringLiteral("000000")});
    ClientDataSet->setFieldDefs({
        text("CNPJ", 20),
        text("CHAVE", 55),
        valor,
        text("TIPO", 20),
        data,
        text("HORA", 8),
        centred(text("PROTOCOLO", 20)),
        numero,
        centred(text("RECIBO", 25)),
        FieldDef{QStringLiteral("XML"), FieldType::Blob},
    });

    qryEmpresa = new SqlQuery(ConectaSite, this);
    qryEmpresa->setFieldDefs({
        text("login", 20),
        text("NOME_CONTADOR", 45),
        text("CNP_EMPRESA", 20, true),
        text("NOME_CLIENTE", 50, true),
        text("FONE", 15),
    });

    SQLQuery3 = new SqlQuery(ConectaSite, this);
    SQLQuery3->addSql(QStringLiteral("SELECT CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO  FROM tavrel.DETALHE_NOTA D"));
    SQLQuery3->addSql(QStringLiteral(" WHERE"));
    SQLQuery3->addSql(QStringLiteral(" CNPJ = :CNPJ  AND DATA>=:DATAI AND DATA<=:DATAF and"));
    SQLQuery3->addSql(QStringLiteral("TIPO = :TIPO"));
    SQLQuery3->addSql(QString());
    SQLQuery3->addSql(QString());
    SQLQuery3->addSql(QStringLiteral("ORDER BY  DATA DESC, HORA DESC"));
    ClientDataSet3 = new CachedDataSet(SQLQuery3, this);
    ClientDataSet3->setFieldDefs({
        text("CHAVE", 55),
        text("VALOR", 15),
        text("TIPO", 20),
        FieldDef{QStringLiteral("DATA"), FieldType::Date},
        text("HORA", 8),
        text("PROTOCOLO", 20),
        text("NUMERO", 10),
        text("RECIBO", 25),
    });
}

Tdm::~Tdm()
{
    if (dm == this)
        dm = nullptr;
}



void Tdm::SetCxGridFilterDialogString()
{
    using namespace GridText;
    struct Row
    {
        Id id;
        const char *text;
    };
    static const Row rows[] = {
        {BuilderAnd, "E"},
        {BuilderOr, "OU"},
        {BuilderNotAnd, "NOT AND"},
        {BuilderNotOr, "NOT OR"},
        {BuilderFilter, "Filtro"},
        {BuilderAddCondition, "Inclui &Condição"},
        {BuilderAddGroup, "Inclui &Groupo"},
        {BuilderRemoveRow, "&Remove linha"},
        {BuilderClearAll, "Apaga &Todos"},
        {BuilderAddHint, "Precione o botão <Incluir> p / nova condição"},
        {BuilderAppliesTo, "Aplica-se às seguintes condições"},
        {BuilderRoot, "<Raiz>"},
        {BuilderEmpty, "<Vazio>"},
        {BuilderCantBuild, "Can't build filter from source"},

        {CustomFilterCaption, "Configurar Filtro"},
        {InvalidValue, "Valor invalido"},
        {UseHint, "Usar Para Pesquisar"},
        {SingleCharHint, ""},
        {SeriesHint, ""},
        {CustomAnd, "E"},
        {CustomOr, "OU"},
        {ShowRowsWhere, "Criar Filtro Para:"},

        {BuilderCaption, "Construtor de filtro"},
        {BuilderUntitled, "untitled.flt"},
        {BuilderOpenHint, "Open and  existing filter"},
        {BuilderSaveHint, "Salvar Configuração do Filtro"},
        {BuilderSaveAs, "&Salvar Como..."},
        {BuilderOpen, "&Abrir..."},
        {BuilderApply, "&Aplicar"},
        {BuilderOk, "OK"},
        {BuilderCancel, "Cancelar"},
        {BuilderExtension, "flt"},
        {BuilderFileFilter, "Filters(*.flt)|*.flt"},

        {RecursiveLevels, "You cannot create recursive levels"},
        {Confirm, "Confirme"},
        {DeleteRecord, "Deletar  Registro?"},
        {DeleteSelected, "Deletar Todos os Registros Selecionados?"},
        {NewRowHint, "Click Aqui para Adicionaruma Coluna nova"},
        {FilterEmpty, "<O filtro está vazio>"},
        {Customization, "Configuraçao"},
        {Columns, "Colunas"},
        {GroupByBoxHint, "Arraste os cabeçalhos da colunas aqui, para agrupamentos!"},
        {Customize, "Configure..."},
        {Bands, "Faixas"},
        {MissingComponent, "Faltando um componente! \r\n Por favor adicione um componente de %s ao formulário"},
        {GridMissing, "Grade não existe"},
        {ComponentMissing, "Componente não existe"},
        {ImportError, "Erro ao importar"},
        {ViewMissing, "Visualização da grade não existe"},
        {LevelMissing, "O nível ativo da grade não existe"},
        {ExportFileError, "Não posso criar arquivo  de exportação"},
        {ExtLookupDescription, "ExtLookupComboBox|Representa um lookup ultra-avançado que usa o QuantumGrid  como base"},

        {CheckTrue, "Verdadeiro"},
        {CheckFalse, "Falso"},
        {BoolTrue, "Verdadeiro"},
        {BoolFalse, "Falso"},
        {PopupOk, "&OK"},
        {PopupCancel, "&Cancel"},
        {PopupClose, "&Close"},
        {MemoPresent, "(MEMO)"},
        {MemoEmpty, "(memo)"},
        {PicturePresent, "(PICTURE)"},
        {PictureEmpty, "(picture)"},
        {MenuCut, "Cu&t"},
        {MenuCopy, "&Copy"},
        {MenuPaste, "&Paste"},
        {MenuDelete, "&Delete"},
        {MenuLoad, "&Load..."},
        {MenuSaveAs, "Save &As..."},
        {DateToday, "Hoje"},
        {DateClear, "Apagar"},
        {DateInvalid, "Data Invalida"},
        {WordToday, "hoje"},
        {WordYesterday, "yesterday"},
        {WordTomorrow, "tomorrow"},
        {WordSunday, "Domingo"},
        {WordMonday, "Segunda"},
        {WordTuesday, "Terça"},
        {WordWednesday, "Quarta"},
        {WordThursday, "Quinta"},
        {WordFriday, "Sexta"},
        {WordSaturday, "Sabado"},
        {WordFirst, "Primeiro"},
        {WordSecond, "segundos"},
        {WordThird, "third"},
        {WordFourth, "fourth"},
        {WordFifth, "fifth"},
        {WordSixth, "sixth"},
        {WordSeventh, "seventh"},
        {WordBom, "bom"},
        {WordEom, "eom"},
        {WordNow, "Agora"},

        {OpEquals, "="},
        {OpNotEquals, "!="},
        {OpLess, "<"},
        {OpLessEqual, "<="},
        {OpGreater, ">"},
        {OpGreaterEqual, ">="},
        {OpLike, "Contém"},
        {OpNotLike, "Não Contém"},
        {OpBetween, "Entre"},
        {OpNotBetween, "Não Entre"},
        {OpIn, "Contém"},
        {OpNotIn, "Não Contém"},
        {OpBlankValue, "Nulo"},
        {OpIsBlank, "Nulo"},
        {OpIsNotBlank, "Não Nulo"},
        {DropAll, "Todos"},
        {DropCustom, "Personalizar"},
        {DropBlanks, "Nulos"},
        {DropNonBlanks, "Não Nulos"},
    };
    for (const Row &r : rows)
        set(r.id, QString::fromUtf8(r.text));
    // The editors' texts from "&Copy" to "now" are set a second time; only
    // "today" differs, and its second wording is the one that holds.
    for (const Row &r : rows) {
        if (r.id < MenuCopy || r.id > WordNow)
            continue;
        set(r.id, r.id == WordToday ? QStringLiteral("Hoje") : QString::fromUtf8(r.text));
    }
}
