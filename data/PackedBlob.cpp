#include "PackedBlob.h"

#include "Failure.h"

#include <zstd.h>

namespace {

// One of zstd's fast levels: packing must keep pace with the server's rows.
// Against the result's first document, level -5 packs about three times as
// fast as level 1 and keeps most of its gain (measured on NFC-e: 15 times
// smaller, against 18).
constexpr int Level = -5;
// Below this a document is kept as it is; above it the first one of a
// result becomes the dictionary.
constexpr qsizetype Smallest = 128;
constexpr qsizetype SmallestDictionary = 1024;

struct CctxFree
{
    void operator()(ZSTD_CCtx *c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree
{
    void operator()(ZSTD_DCtx *c) const { ZSTD_freeDCtx(c); }
};

Failure packFailure()
{
    return Failure(QStringLiteral("Não há memória para guardar o XML das notas"));
}

// A packed blob reads as its bytes wherever a QVariant is asked for them.
void registerConversion()
{
    static const bool done = QMetaType::registerConverter<PackedBlob, QByteArray>([](const PackedBlob &b) {
        try {
            return b.unpack();
        } catch (const Failure &) {
            return QByteArray();
        }
    });
    Q_UNUSED(done);
}

} // namespace

struct PackedBlob::Dictionary
{
    // Both copy the document: a raw-content dictionary, as it does not
    // start with zstd's dictionary mark.
    ZSTD_CDict *compress = nullptr;
    ZSTD_DDict *decompress = nullptr;

    explicit Dictionary(QByteArrayView raw)
        : compress(ZSTD_createCDict(raw.data(), size_t(raw.size()), Level))
        , decompress(ZSTD_createDDict(raw.data(), size_t(raw.size())))
    {
    }
    ~Dictionary()
    {
        ZSTD_freeCDict(compress);
        ZSTD_freeDDict(decompress);
    }
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;
};

struct PackedBlob::Packer::State
{
    std::unique_ptr<ZSTD_CCtx, CctxFree> context { ZSTD_createCCtx() };
    std::shared_ptr<const Dictionary> dictionary;
    bool withDictionary = true;
    QByteArray buffer;
};

PackedBlob::Packer::Packer(bool withDictionary) : m_state(std::make_unique<State>())
{
    m_state->withDictionary = withDictionary;
    registerConversion();
}

PackedBlob::Packer::~Packer() = default;

PackedBlob PackedBlob::Packer::pack(QByteArrayView raw)
{
    State &s = *m_state;
    PackedBlob b;
    b.m_size = raw.size();
    if (raw.size() < Smallest || !s.context) {
        b.m_data = raw.toByteArray();
        b.m_raw = true;
        return b;
    }
    if (s.withDictionary && !s.dictionary && raw.size() >= SmallestDictionary) {
        auto made = std::make_shared<Dictionary>(raw);
        if (made->compress && made->decompress)
            s.dictionary = std::move(made);
    }
    const size_t bound = ZSTD_compressBound(size_t(raw.size()));
    if (s.buffer.size() < qsizetype(bound))
        s.buffer.resize(qsizetype(bound));
    const size_t n = s.dictionary
        ? ZSTD_compress_usingCDict(s.context.get(), s.buffer.data(), bound, raw.data(), size_t(raw.size()),
              s.dictionary->compress)
        : ZSTD_compressCCtx(s.context.get(), s.buffer.data(), bound, raw.data(), size_t(raw.size()), Level);
    if (ZSTD_isError(n))
        throw packFailure();
    if (qsizetype(n) >= raw.size()) {
        b.m_data = raw.toByteArray();
        b.m_raw = true;
        return b;
    }
    b.m_data = QByteArray(s.buffer.constData(), qsizetype(n));
    b.m_dictionary = s.dictionary;
    return b;
}

PackedBlob PackedBlob::pack(QByteArrayView raw)
{
    // A document on its own gains nothing from being its own dictionary.
    return Packer(false).pack(raw);
}

QByteArray PackedBlob::unpack() const
{
    if (m_raw)
        return m_data;
    if (m_size == 0)
        return {};
    thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> context { ZSTD_createDCtx() };
    if (!context)
        throw packFailure();
    QByteArray out(m_size, Qt::Uninitialized);
    const size_t n = m_dictionary
        ? ZSTD_decompress_usingDDict(context.get(), out.data(), size_t(m_size), m_data.constData(),
              size_t(m_data.size()), m_dictionary->decompress)
        : ZSTD_decompressDCtx(context.get(), out.data(), size_t(m_size), m_data.constData(), size_t(m_data.size()));
    if (ZSTD_isError(n) || qsizetype(n) != m_size)
        throw Failure(QStringLiteral("O XML da nota guardado na memória está danificado"));
    return out;
}
