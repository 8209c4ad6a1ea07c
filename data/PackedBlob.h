#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>

#include <memory>

// A stored document kept compressed (zstd) while its result is in memory,
// and given back byte for byte when a note is saved, shown, exported or
// checked. The notes of one result share most of their text (the issuer,
// its certificate, the layout), so the first document of a result becomes
// the dictionary the others are compressed against: a month of NFC-e then
// takes a fraction of its size.
class PackedBlob
{
public:
    // The documents of one result, packed against the first one given.
    class Packer
    {
    public:
        // withDictionary false: each document packed on its own.
        explicit Packer(bool withDictionary = true);
        ~Packer();
        Packer(const Packer &) = delete;
        Packer &operator=(const Packer &) = delete;
        // Throws Failure when zstd cannot compress (no memory).
        PackedBlob pack(QByteArrayView raw);

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    struct Dictionary; // shared by every blob packed against it

    PackedBlob() = default;
    // One document on its own, without a dictionary.
    static PackedBlob pack(QByteArrayView raw);

    // The original bytes; throws Failure when the packed bytes are damaged.
    QByteArray unpack() const;
    qsizetype size() const { return m_size; } // of the original
    bool isEmpty() const { return m_size == 0; }
    qsizetype packedSize() const { return m_data.size(); }

private:
    QByteArray m_data;
    qsizetype m_size = 0;
    bool m_raw = false; // kept as given: too small, or compression did not help
    std::shared_ptr<const Dictionary> m_dictionary;
};

Q_DECLARE_METATYPE(PackedBlob)
